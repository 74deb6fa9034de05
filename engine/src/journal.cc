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

bool IsPath(std::string_view text) { return !text.empty() && NormalPatchPath(text) == text; }
bool IsName(std::string_view text) {
  return IsPath(text) && text.find('/') == std::string_view::npos;
}

std::string Sibling(const std::string& target, const std::string& name) {
  const std::string_view parent = ParentOf(target);
  return parent.empty() ? name : std::string(parent) + "/" + name;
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
  return Fail(kRenameFailure, WithErrno("cannot rename", error), path);
}

Status SyncAll(TargetTree& tree, const std::set<int>& folders) {
  return SyncFolders(tree.disk(), folders);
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

std::string EncodeJournal(const Journal& journal) {
  std::string text = kHeader;
  for (const std::string& folder : journal.made_folders) text += "folder\t" + folder + "\n";
  // Temporary files and backups lie beside their targets: only their names are kept.
  for (const Journal::Put& put : journal.puts) {
    text += "put\t" + put.target + "\t" + std::string(BaseName(put.temp)) + "\t" +
            std::string(BaseName(put.backup)) + "\t" + (put.added ? "1" : "0") + "\n";
  }
  for (const Journal::Removal& removal : journal.removals) {
    text += "remove\t" + removal.target + "\t" + std::string(BaseName(removal.backup)) + "\n";
  }
  for (const std::string& folder : journal.removed_folders) text += "gone\t" + folder + "\n";
  text += "sha256\t" + HexOf(Sha256Of(text.data(), text.size())) + "\n";
  if (journal.staged) text += "staged\n";
  if (journal.rollback) text += "rollback\n";
  return text;
}

bool DecodeJournal(std::string_view text, Journal* journal) {
  *journal = Journal();
  if (text.substr(0, sizeof kHeader - 1) != kHeader) return false;
  size_t pos = sizeof kHeader - 1;
  bool sealed = false;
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
    } else if (f[0] == "put" && f.size() == 5 && IsPath(f[1]) && IsName(f[2]) && IsName(f[3]) &&
               (f[4] == "0" || f[4] == "1")) {
      journal->puts.push_back({std::string(f[1]), Sibling(std::string(f[1]), std::string(f[2])),
                               Sibling(std::string(f[1]), std::string(f[3])), f[4] == "1"});
    } else if (f[0] == "remove" && f.size() == 3 && IsPath(f[1]) && IsName(f[2])) {
      journal->removals.push_back(
          {std::string(f[1]), Sibling(std::string(f[1]), std::string(f[2]))});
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
  const std::string text = EncodeJournal(journal);
  Disk* disk = tree.disk();
  Handle file;
  if (int error = OpenAt(disk, tree.root(), kJournalName, OpenMode::kCreate, &file)) {
    return Fail(kTempFile, WithErrno("cannot create the journal", error), kJournalName);
  }
  int error = disk->Write(file.get(), text.data(), text.size());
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
  Disk* disk = tree.disk();
  std::set<int> touched;
  int dir;
  std::string name;
  for (const Journal::Put& put : journal.puts) {
    if (Locus(tree, put.target, &dir, &name) != 0) continue;
    const std::string temp(BaseName(put.temp)), backup(BaseName(put.backup));
    if (!Exists(tree, dir, temp)) continue;
    if (!step(put.target)) return FinishResult::kStopped;
    touched.insert(dir);
    // The old file moves aside first so that an undo can still bring it back.
    if (!put.added && Exists(tree, dir, name) && !Exists(tree, dir, backup)) {
      if (int error = disk->RenameAt(dir, name, dir, backup)) {
        *status = RenameFailure(error, put.target);
        return FinishResult::kFailed;
      }
    }
    if (int error = disk->RenameAt(dir, temp, dir, name)) {
      *status = RenameFailure(error, put.target);
      return FinishResult::kFailed;
    }
  }
  for (const Journal::Removal& removal : journal.removals) {
    if (Locus(tree, removal.target, &dir, &name) != 0 || !Exists(tree, dir, name)) continue;
    if (!step(removal.target)) return FinishResult::kStopped;
    touched.insert(dir);
    if (int error = disk->RenameAt(dir, name, dir, std::string(BaseName(removal.backup)))) {
      *status = RenameFailure(error, removal.target);
      return FinishResult::kFailed;
    }
  }
  *status = SyncAll(tree, touched);
  if (!status->ok()) return FinishResult::kFailed;

  // Every new file is in place for good: the backups can go, several at once (freeing
  // a large file's blocks takes a while, and file systems do it per file).
  std::vector<std::pair<int, std::string>> backups;
  for (const Journal::Put& put : journal.puts) {
    if (Locus(tree, put.backup, &dir, &name) == 0) backups.emplace_back(dir, name);
  }
  for (const Journal::Removal& removal : journal.removals) {
    if (Locus(tree, removal.backup, &dir, &name) == 0) backups.emplace_back(dir, name);
  }
  ParallelFor(backups.size(), kRemovers,
              [&](size_t i) { disk->UnlinkAt(backups[i].first, backups[i].second); });
  for (const std::string& folder : journal.removed_folders) {
    if (Locus(tree, folder, &dir, &name) == 0) disk->RemoveFolderAt(dir, name);
  }
  return FinishResult::kDone;
}

Status UndoJournal(TargetTree& tree, const Journal& journal) {
  Disk* disk = tree.disk();
  std::set<int> touched;
  int dir;
  std::string name;
  for (auto put = journal.puts.rbegin(); put != journal.puts.rend(); ++put) {
    if (Locus(tree, put->target, &dir, &name) != 0) continue;
    const std::string temp(BaseName(put->temp)), backup(BaseName(put->backup));
    touched.insert(dir);
    if (journal.staged) {
      if (Exists(tree, dir, backup)) {
        if (int error = disk->RenameAt(dir, backup, dir, name)) {
          return RenameFailure(error, put->target);
        }
      } else if (put->added && !Exists(tree, dir, temp) && Exists(tree, dir, name)) {
        // After the mark a missing temporary file of an added file has become it.
        if (int error = disk->UnlinkAt(dir, name)) return RenameFailure(error, put->target);
      }
    }
    if (Exists(tree, dir, temp)) {
      if (int error = disk->UnlinkAt(dir, temp)) return RenameFailure(error, put->temp);
    }
  }
  for (auto removal = journal.removals.rbegin(); removal != journal.removals.rend(); ++removal) {
    if (!journal.staged || Locus(tree, removal->target, &dir, &name) != 0) continue;
    const std::string backup(BaseName(removal->backup));
    if (Exists(tree, dir, backup)) {
      touched.insert(dir);
      if (int error = disk->RenameAt(dir, backup, dir, name)) {
        return RenameFailure(error, removal->target);
      }
    }
  }
  Status status = SyncAll(tree, touched);
  if (!status.ok()) return status;
  touched.clear();
  for (auto folder = journal.made_folders.rbegin(); folder != journal.made_folders.rend();
       ++folder) {
    if (Locus(tree, *folder, &dir, &name) == 0 && disk->RemoveFolderAt(dir, name) == 0) {
      touched.insert(dir);
    }
  }
  return SyncAll(tree, touched);
}

Status RecoverJournal(TargetTree& tree) {
  Disk* disk = tree.disk();
  FileInfo info;
  if (disk->InfoAt(tree.root(), kJournalName, &info) != 0) return {};
  Journal journal;
  bool readable = false;
  Handle file;
  if (info.kind == Kind::kFile && info.size <= kMaxJournalSize &&
      OpenAt(disk, tree.root(), kJournalName, OpenMode::kRead, &file) == 0) {
    std::string text(static_cast<size_t>(info.size), '\0');
    readable =
        disk->ReadAt(file.get(), 0, text.data(), text.size()) == 0 && DecodeJournal(text, &journal);
  }
  // A journal is renamed into place whole, so one that does not decode was not
  // written by an apply; nothing can be done with it but to set it aside.
  if (!readable) return DropJournal(tree);
  if (journal.staged && !journal.rollback) {
    Status status;
    if (FinishJournal(
            tree, journal, [](const std::string&) { return true; }, &status) !=
        FinishResult::kDone) {
      return status;
    }
  } else {
    Status status = UndoJournal(tree, journal);
    if (!status.ok()) return status;
  }
  return DropJournal(tree);
}

}  // namespace vxpatch
