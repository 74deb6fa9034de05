#include "journal.h"

#include <cerrno>
#include <set>

#include "parallel.h"
#include "vxpatch/paths.h"
#include "vxpatch/sha256.h"

namespace vxpatch {

namespace {

constexpr char kHeader[] = "vxpatch journal 1\n";
constexpr uint64_t kMaxJournalSize = uint64_t{256} << 20;
constexpr unsigned kRemovers = 16;

std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

bool IsName(std::string_view text) {
  return !text.empty() && text.find('/') == std::string_view::npos && NormalPatchPath(text) == text;
}
// Component by component, so that a journal of an engine that took deeper paths than
// patches now may hold still reads.
bool IsPath(std::string_view text) {
  if (text.size() > kMaxPathLength) return false;
  for (size_t start = 0;;) {
    const size_t slash = text.find('/', start);
    if (!IsName(text.substr(start, slash == std::string_view::npos ? slash : slash - start))) {
      return false;
    }
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// The folder handle and name of a relative path; ENOENT when its folder is gone.
int Locus(TargetTree& tree, const std::string& path, int* dir, std::string* name) {
  *name = std::string(BaseName(path));
  return tree.Folder(std::string(ParentOf(path)), dir);
}

bool Exists(TargetTree& tree, int dir, const std::string& name) {
  FileInfo info;
  return tree.disk()->InfoAt(dir, name, &info) == 0;
}

Status RenameFailure(int error, const std::string& path) {
  // Held by another program since the check (a sharing violation on Windows).
  if (error == EBUSY) return Fail(kFileInUse, kFileInUseText, path);
  return Fail(kRenameFailure, WithErrno("cannot rename", error), path);
}

// Where a rename of the journal puts a file.
enum class To { kGameFile, kBackup };

// Every rename the journal makes: from a work file of the right kind (or a game file,
// to a backup) to a game file (or a backup). Whatever a journal says, a game file never
// lands on the journal, the lock or another work file, nor is one of them moved away.
Status Move(TargetTree& tree, int dir, const std::string& from, const std::string& to, To kind,
            const std::string& path) {
  const bool fits = kind == To::kBackup ? !IsEngineName(from) && IsWorkFileName(to, true)
                                        : IsWorkFileName(from, false) || IsWorkFileName(from, true);
  if (!fits || (kind == To::kGameFile && IsEngineName(to))) {
    return Fail(kRenameFailure, "refusing to put a file over the engine's own files", path);
  }
  if (int error = tree.disk()->RenameAt(dir, from, dir, to)) return RenameFailure(error, path);
  return {};
}

// No target is a name of the engine's own. Checked whole before anything is renamed,
// so that a journal written by an engine that took such names changes nothing.
Status CheckNames(const Journal& journal) {
  for (const Journal::Put& put : journal.puts) {
    if (IsEngineName(BaseName(put.target))) {
      return Fail(kRenameFailure, "refusing to put a file over the engine's own files", put.target);
    }
  }
  for (const Journal::Removal& removal : journal.removals) {
    if (IsEngineName(BaseName(removal.target))) {
      return Fail(kRenameFailure, "refusing to put a file over the engine's own files",
                  removal.target);
    }
  }
  return {};
}

// Removes a work file, or an added game file that is not the engine's.
Status Remove(TargetTree& tree, int dir, const std::string& name, bool work_file,
              const std::string& path) {
  if (work_file ? !IsWorkFileName(name, false) && !IsWorkFileName(name, true)
                : IsEngineName(name)) {
    return Fail(kRenameFailure, "refusing to remove the engine's own files", path);
  }
  if (int error = tree.disk()->UnlinkAt(dir, name)) {
    return Fail(kRenameFailure, WithErrno("cannot remove", error), path);
  }
  return {};
}

}  // namespace

Status SyncFolders(Disk* disk, const std::set<int>& folders) {
  const std::vector<int> fds(folders.begin(), folders.end());
  std::vector<int> errors(fds.size());
  ParallelFor(fds.size(), kSyncers, [&](size_t i) { errors[i] = disk->Sync(fds[i]); });
  for (int error : errors) {
    if (error) return Fail(kWriteFailure, WithErrno("cannot sync a folder", error));
  }
  return {};
}

namespace {

// The journal's text, handed on in blocks: a journal of a large patch need not be held
// whole beside the patch's index.
class JournalText {
 public:
  explicit JournalText(const std::function<int(std::string_view)>& sink) : sink_(sink) {}

  void Line(std::initializer_list<std::string_view> fields) {
    for (const std::string_view& field : fields) {
      if (&field != fields.begin()) block_.push_back('\t');
      block_.append(field);
    }
    block_.push_back('\n');
    if (block_.size() >= kBlock) Flush();
  }
  // The checksum line over everything before it.
  void Seal() {
    Flush();
    hashing_ = false;
    block_ = "sha256\t" + HexOf(sha_.Finish()) + "\n";
  }
  int Finish() {
    Flush();
    return error_;
  }

 private:
  static constexpr size_t kBlock = size_t{1} << 20;

  void Flush() {
    if (hashing_) sha_.Update(block_.data(), block_.size());
    if (!error_ && !block_.empty()) error_ = sink_(block_);
    block_.clear();
  }

  const std::function<int(std::string_view)>& sink_;
  Sha256 sha_;
  bool hashing_ = true;
  std::string block_;
  int error_ = 0;
};

}  // namespace

int EncodeJournal(const Journal& journal, const std::function<int(std::string_view)>& sink) {
  JournalText text(sink);
  text.Line({std::string_view(kHeader, sizeof kHeader - 2)});
  for (const std::string& folder : journal.made_folders) text.Line({"folder", folder});
  // Temporary files and backups lie beside their targets: only their names are kept.
  for (const Journal::Put& put : journal.puts) {
    text.Line({"put", put.target, journal.Temp(put.number), journal.Backup(put.number),
               put.added ? "1" : "0"});
  }
  for (const Journal::Removal& removal : journal.removals) {
    text.Line({"remove", removal.target, journal.Backup(removal.number)});
  }
  for (const std::string& folder : journal.removed_folders) text.Line({"gone", folder});
  text.Seal();
  if (journal.staged) text.Line({"staged"});
  if (journal.rollback) text.Line({"rollback"});
  return text.Finish();
}

std::string EncodeJournal(const Journal& journal) {
  std::string text;
  EncodeJournal(journal, [&text](std::string_view block) {
    text += block;
    return 0;
  });
  return text;
}

bool DecodeJournal(std::string_view text, Journal* journal) {
  *journal = Journal();
  if (text.substr(0, sizeof kHeader - 1) != kHeader) return false;
  size_t pos = sizeof kHeader - 1;
  bool sealed = false;
  // A work file's name: of this journal's token, as an apply writes it.
  const auto work_file = [journal](std::string_view name, bool backup, uint32_t* number) {
    std::string token;
    uint64_t entry;
    if (!ParseWorkFileName(name, backup, &token, &entry) ||
        (!journal->token.empty() && token != journal->token)) {
      return false;
    }
    journal->token = token;
    *number = static_cast<uint32_t>(entry);
    return true;
  };
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) break;  // a torn last line counts as absent
    const std::string_view line = text.substr(pos, end - pos);
    const std::vector<std::string_view> f = Split(line);
    if (sealed) {
      if (line == "staged") {
        journal->staged = true;
      } else if (line == "rollback") {
        journal->rollback = true;
      } else {
        return false;
      }
    } else if (f[0] == "folder" && f.size() == 2 && IsPath(f[1])) {
      journal->made_folders.emplace_back(f[1]);
    } else if (f[0] == "put" && f.size() == 5 && IsPath(f[1]) && (f[4] == "0" || f[4] == "1")) {
      Journal::Put put{std::string(f[1]), 0, f[4] == "1"};
      uint32_t backup;
      if (!work_file(f[2], false, &put.number) || !work_file(f[3], true, &backup) ||
          backup != put.number) {
        return false;
      }
      journal->puts.push_back(std::move(put));
    } else if (f[0] == "remove" && f.size() == 3 && IsPath(f[1])) {
      Journal::Removal removal{std::string(f[1]), 0};
      if (!work_file(f[2], true, &removal.number)) return false;
      journal->removals.push_back(std::move(removal));
    } else if (f[0] == "gone" && f.size() == 2 && IsPath(f[1])) {
      journal->removed_folders.emplace_back(f[1]);
    } else if (f[0] == "sha256" && f.size() == 2) {
      if (f[1] != HexOf(Sha256Of(text.data(), pos))) return false;
      sealed = true;
    } else {
      return false;
    }
    pos = end + 1;
  }
  return sealed;
}

Status WriteJournal(TargetTree& tree, const Journal& journal) {
  // Not synced here: the apply syncs it with the new files, before the "staged" mark
  // and before anything is renamed. Until then the old files are untouched, and a
  // journal torn by a power loss does not decode; the next apply sets it aside.
  Disk* disk = tree.disk();
  Handle file;
  if (int error = OpenAt(disk, tree.root(), kJournalName, OpenMode::kCreate, &file)) {
    return Fail(kTempFile, WithErrno("cannot create the journal", error), kJournalName);
  }
  int error = EncodeJournal(journal, [&](std::string_view block) {
    return disk->Write(file.get(), block.data(), block.size());
  });
  if (!error) error = disk->SetMode(file.get(), 0644);
  const int close_error = file.Close();
  if (!error) error = close_error;
  if (error) {
    disk->UnlinkAt(tree.root(), kJournalName);
    return Fail(kWriteFailure, WithErrno("cannot write the journal", error), kJournalName);
  }
  return {};
}

Status MarkJournal(TargetTree& tree, const char* mark) {
  Disk* disk = tree.disk();
  Handle file;
  if (int error = OpenAt(disk, tree.root(), kJournalName, OpenMode::kAppend, &file)) {
    return Fail(kWriteFailure, WithErrno("cannot open the journal", error), kJournalName);
  }
  const std::string line = std::string(mark) + "\n";
  int error = disk->Write(file.get(), line.data(), line.size());
  if (!error) error = disk->Sync(file.get());
  const int close_error = file.Close();
  if (!error) error = close_error;
  if (error) return Fail(kWriteFailure, WithErrno("cannot write the journal", error), kJournalName);
  return {};
}

Status DropJournal(TargetTree& tree) {
  // Not synced: should the removal be lost, the next apply finds the journal and
  // repeats the finish or undo, which then has nothing left to do.
  const int error = tree.disk()->UnlinkAt(tree.root(), kJournalName);
  if (error && error != ENOENT) {
    return Fail(kWriteFailure, WithErrno("cannot remove the journal", error), kJournalName);
  }
  return {};
}

FinishResult FinishJournal(TargetTree& tree, const Journal& journal,
                           const std::function<bool(const std::string&)>& step, Status* status) {
  *status = CheckNames(journal);
  if (!status->ok()) return FinishResult::kFailed;
  Disk* disk = tree.disk();
  std::set<int> touched;
  int dir;
  std::string name;
  for (const Journal::Put& put : journal.puts) {
    if (Locus(tree, put.target, &dir, &name) != 0) continue;
    const std::string temp = journal.Temp(put.number), backup = journal.Backup(put.number);
    if (!Exists(tree, dir, temp)) continue;
    if (!step(put.target)) return FinishResult::kStopped;
    touched.insert(dir);
    // The old file moves aside first so that an undo can still bring it back.
    if (!put.added && Exists(tree, dir, name) && !Exists(tree, dir, backup)) {
      *status = Move(tree, dir, name, backup, To::kBackup, put.target);
      if (!status->ok()) return FinishResult::kFailed;
    }
    *status = Move(tree, dir, temp, name, To::kGameFile, put.target);
    if (!status->ok()) return FinishResult::kFailed;
  }
  for (const Journal::Removal& removal : journal.removals) {
    if (Locus(tree, removal.target, &dir, &name) != 0 || !Exists(tree, dir, name)) continue;
    if (!step(removal.target)) return FinishResult::kStopped;
    touched.insert(dir);
    *status = Move(tree, dir, name, journal.Backup(removal.number), To::kBackup, removal.target);
    if (!status->ok()) return FinishResult::kFailed;
  }
  *status = SyncFolders(tree.disk(), touched);
  if (!status->ok()) return FinishResult::kFailed;

  // Every new file is in place for good: the backups can go, several at once (freeing
  // a large file's blocks takes a while, and file systems do it per file).
  std::vector<std::pair<int, uint32_t>> backups;
  for (const Journal::Put& put : journal.puts) {
    if (Locus(tree, put.target, &dir, &name) == 0) backups.emplace_back(dir, put.number);
  }
  for (const Journal::Removal& removal : journal.removals) {
    if (Locus(tree, removal.target, &dir, &name) == 0) backups.emplace_back(dir, removal.number);
  }
  ParallelFor(backups.size(), kRemovers, [&](size_t i) {
    disk->UnlinkAt(backups[i].first, journal.Backup(backups[i].second));
  });
  for (const std::string& folder : journal.removed_folders) {
    if (Locus(tree, folder, &dir, &name) == 0) disk->RemoveFolderAt(dir, name);
  }
  return FinishResult::kDone;
}

Status UndoJournal(TargetTree& tree, const Journal& journal) {
  if (Status status = CheckNames(journal); !status.ok()) return status;
  Disk* disk = tree.disk();
  Status first;
  const auto keep = [&first](Status status) {
    if (first.ok() && !status.ok()) first = std::move(status);
  };
  std::set<int> touched;
  int dir;
  std::string name;
  for (auto put = journal.puts.rbegin(); put != journal.puts.rend(); ++put) {
    if (Locus(tree, put->target, &dir, &name) != 0) continue;
    const std::string temp = journal.Temp(put->number), backup = journal.Backup(put->number);
    touched.insert(dir);
    if (journal.staged) {
      if (Exists(tree, dir, backup)) {
        keep(Move(tree, dir, backup, name, To::kGameFile, put->target));
      } else if (put->added && !Exists(tree, dir, temp) && Exists(tree, dir, name)) {
        // After the mark a missing temporary file of an added file has become it.
        keep(Remove(tree, dir, name, false, put->target));
      }
    }
    if (Exists(tree, dir, temp)) keep(Remove(tree, dir, temp, true, put->target));
  }
  for (auto removal = journal.removals.rbegin(); removal != journal.removals.rend(); ++removal) {
    if (!journal.staged || Locus(tree, removal->target, &dir, &name) != 0) continue;
    const std::string backup = journal.Backup(removal->number);
    if (Exists(tree, dir, backup)) {
      touched.insert(dir);
      keep(Move(tree, dir, backup, name, To::kGameFile, removal->target));
    }
  }
  keep(SyncFolders(tree.disk(), touched));
  touched.clear();
  // Folders still holding what could not be undone stay, as they must.
  for (auto folder = journal.made_folders.rbegin(); folder != journal.made_folders.rend();
       ++folder) {
    if (Locus(tree, *folder, &dir, &name) == 0 && disk->RemoveFolderAt(dir, name) == 0) {
      touched.insert(dir);
    }
  }
  keep(SyncFolders(tree.disk(), touched));
  return first;
}

Status RecoverJournal(TargetTree& tree) {
  Disk* disk = tree.disk();
  FileInfo info;
  if (disk->InfoAt(tree.root(), kJournalName, &info) != 0) return {};
  Journal journal;
  bool readable = false;
  if (info.kind == Kind::kFile && info.size <= kMaxJournalSize) {
    // A journal that is there but cannot be read now is still the only record of what
    // the interrupted apply did: it stays for a later attempt.
    Handle file;
    std::string text(static_cast<size_t>(info.size), '\0');
    int error = OpenAt(disk, tree.root(), kJournalName, OpenMode::kRead, &file);
    if (!error) error = disk->ReadAt(file.get(), 0, text.data(), text.size());
    if (error) {
      Status status = Fail(kReadFailure, WithErrno("cannot read the journal", error), kJournalName);
      status.text += kRecoveryLeft;
      return status;
    }
    readable = DecodeJournal(text, &journal);
  }
  // A journal is written in place and sealed, and synced before any old file is
  // touched: one that does not decode was torn before any old file changed, or was not
  // written by an apply; nothing can be done with it but to set it aside.
  if (!readable) return DropJournal(tree);
  if (journal.staged && !journal.rollback) {
    Status status;
    if (FinishJournal(
            tree, journal, [](const std::string&) { return true; }, &status) !=
        FinishResult::kDone) {
      status.text += kFinishLeft;
      return status;
    }
  } else {
    Status status = UndoJournal(tree, journal);
    if (!status.ok()) {
      status.text += kUndoLeft;
      return status;
    }
  }
  return DropJournal(tree);
}

}  // namespace vxpatch
