// The journal that makes an apply all or nothing. It lies in the target folder while
// an apply changes it and names everything the apply creates, replaces or removes, so
// that the next apply on the folder can finish or undo one that was interrupted.
//
// Before the "staged" mark every new file exists only under its temporary name, and
// undoing means removing those and the folders made. After the mark every file may
// be anywhere between its old and new state; finishing renames what is left and
// removes the backups. A "rollback" mark, written before an apply undoes its commit,
// makes the next apply undo (backups back in place) rather than finish.
//
// No rename or removal here ever puts a file over, or takes away, a name of the
// engine's own that the journal does not give it as a work file (vxpatch/paths.h).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "target_tree.h"
#include "vxpatch/errors.h"
#include "vxpatch/paths.h"

namespace vxpatch {

struct Journal {
  // The work files of an entry lie beside its target, named by the apply's token and
  // the entry's number (WorkFileName); a large patch has many.
  std::string token;
  struct Put {
    std::string target;  // actual relative path
    uint32_t number = 0;
    bool added = false;  // no old file: undoing removes target
  };
  struct Removal {
    std::string target;
    uint32_t number = 0;
  };
  std::string Temp(uint32_t number) const { return WorkFileName(token, number, false); }
  std::string Backup(uint32_t number) const { return WorkFileName(token, number, true); }

  std::vector<std::string> made_folders;  // outermost first
  std::vector<Put> puts;
  std::vector<Removal> removals;
  std::vector<std::string> removed_folders;  // deepest first; removed when empty
  bool staged = false;
  bool rollback = false;
};

// Syncs can wait long for the file system's own journal: issued from several threads
// at once, they share its commits.
constexpr unsigned kSyncers = 16;

// Syncs the folders (handles), several at once; the first error is kWriteFailure.
Status SyncFolders(Disk* disk, const std::set<int>& folders);

// The journal's text, whole or handed to `sink` in blocks (the first error of the
// sink is returned and ends the writing).
std::string EncodeJournal(const Journal& journal);
int EncodeJournal(const Journal& journal, const std::function<int(std::string_view)>& sink);
// False when the text is not a complete journal of this version (a torn mark is no mark)
// or names work files otherwise than an apply does.
bool DecodeJournal(std::string_view text, Journal* journal);

// Writes the journal; MarkJournal's sync makes it durable.
Status WriteJournal(TargetTree& tree, const Journal& journal);
// Appends "staged" or "rollback" and syncs the journal.
Status MarkJournal(TargetTree& tree, const char* mark);
// Removes the journal.
Status DropJournal(TargetTree& tree);

// Puts the new files in place and removes what the patch deletes; `step` is called
// with each target before it changes and may return false to stop (then nothing
// more is done and kStopped-like state is left for Undo). Idempotent.
enum class FinishResult { kDone, kStopped, kFailed };
FinishResult FinishJournal(TargetTree& tree, const Journal& journal,
                           const std::function<bool(const std::string&)>& step, Status* status);

// Restores the old state: backups back, temporary files and made folders removed.
// Renames back only after the "staged" mark. A step that fails does not stop the
// others; the status is the first failure. Idempotent.
Status UndoJournal(TargetTree& tree, const Journal& journal);

// At the start of an apply: finishes or undoes whatever an interrupted apply left. A
// journal that cannot be read is kept (kReadFailure); one that does not decode is set
// aside. On failure the journal stays and the text says that the folder is not clean.
Status RecoverJournal(TargetTree& tree);

// Appended to an error when the folder is left between its states under a journal.
constexpr char kUndoLeft[] =
    "; the folder is not in a clean state: the next apply finishes the undo";
constexpr char kFinishLeft[] =
    "; the folder is not in a clean state: the next apply finishes putting the new files in place";
constexpr char kRecoveryLeft[] =
    "; the folder is not in a clean state: the next apply finishes or undoes the interrupted one";

}  // namespace vxpatch
