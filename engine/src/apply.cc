/*
 * Applies a patch to a folder by preparing everything beside the old files first and swapping it
 * in only at the end. ApplyPatch and RunCommand build an Applier, whose Run takes the folder's
 * lock, settles what an earlier apply left behind and then goes through reading the patch,
 * checking, staging and commit. The check turns each entry into a Step and fills journal_ with the
 * plan; staging writes that journal to disk before it creates anything, and marks it staged once
 * all new files are synced. Errors and stops after the lock is taken end in Failed or Stopped,
 * which undo through Abandon. The position of an entry in the index ties the parts together: it is
 * also the position of its Step and the number in its work file name.
 */
#include "vxpatch/apply.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "apply_chunks.h"
#include "journal.h"
#include "parallel.h"
#include "target_tree.h"
#include "vxpatch/command.h"
#include "vxpatch/delta.h"
#include "vxpatch/format.h"
#include "vxpatch/paths.h"
#include "vxpatch/sha256.h"

namespace vxpatch {

namespace {

// Version 1 files are read and hashed in pieces of this size, and stopped_ is looked at between
// two pieces, so at most one more piece is read after the listener answers stop.
constexpr size_t kHashChunk = size_t{1} << 20;
constexpr uint64_t kHeartbeatBytes = uint64_t{16} << 20;
constexpr size_t kWriteChunk = size_t{4} << 20;
// CheckSpace counts only the new files themselves; this is added for the rest, such as the
// journal.
constexpr uint64_t kSpaceMargin = uint64_t{1} << 20;
// Also bounds how many finished new files are held open while they wait for their sync.
constexpr size_t kSyncBatch = 64;

// Borrows the descriptor: RunLocked resets source_ before the handle of the patch file closes. The
// size is the one found at opening, so a patch file that shrinks later shows up as a read error.
class FileSource : public PatchSource {
 public:
  FileSource(Disk* disk, int fd, uint64_t size) : disk_(disk), fd_(fd), size_(size) {}
  uint64_t Size() const override { return size_; }
  int ReadAt(uint64_t offset, void* buffer, size_t size) override {
    return disk_->ReadAt(fd_, offset, buffer, size);
  }

 private:
  Disk* disk_;
  int fd_;
  uint64_t size_;
};

// A buffer that grows and is reused, without clearing what it hands out.
class Buffer {
 public:
  // The pointer holds until a later call asks for more than the capacity; that call frees the old
  // block before it allocates, so the contents are lost and the two blocks are not held at once.
  // Asking a fresh buffer for 0 bytes gives null.
  uint8_t* Get(size_t size) {
    if (size > capacity_) {
      data_.reset();
      data_.reset(new uint8_t[size]);
      capacity_ = size;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t capacity_ = 0;
};

// One entry of the patch as it meets this folder; its work files are named by its
// number (WorkFileName).
struct Step {
  // Points into the Applier's index_, whose entries must therefore stay where they are once Check
  // has begun.
  const Entry* entry = nullptr;
  Place place;
  bool skip = false;        // already in its new state, or nothing to do
  bool may_be_new = false;  // -u, version 2: as large as old and new; checked once written
  uint32_t mode = 0644;
};

// Makes 16 hex digits out of two 32-bit draws, lowest digit first: a value that ends in 0x1f gives
// a token that begins with "f1". The digits must be lower case, as ParseWorkFileName takes no
// others.
std::string RandomToken() {
  std::random_device device;
  const uint64_t value = (static_cast<uint64_t>(device()) << 32) ^ device();
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 16; ++i) token.push_back(kHex[(value >> (4 * i)) & 15]);
  return token;
}

// Serves a single Run: the steps, the journal and the check's counters are filled as the phases go
// and are not reset. The listener is held by reference and must outlive the object.
class Applier : public StageEvents {
 public:
  Applier(Disk* disk, const Listener& listener, bool skip_new)
      : disk_(disk), listener_(listener), skip_new_(skip_new) {}

  uint32_t Run(const std::string& target, const std::string& patch);

 private:
  uint32_t RunLocked(const std::string& patch);
  uint32_t Phases();

  // Tells whether to go on. The first null answer sets stopped_ for good, and from then on the
  // listener is not called through here. That is why callers may ignore the result and look at
  // stopped_ later. Without a listener the answer is to go on.
  bool Send(uint32_t id, void* param) override {
    if (!listener_ || stopped_) return !stopped_;
    if (!listener_(id, param)) stopped_ = true;
    return !stopped_;
  }
  // The listener gets a pointer to the caller's text, and in SendNumber to a local copy of the
  // value, so what it receives is valid only until it returns.
  bool SendText(uint32_t id, const std::string& text) {
    return Send(id, const_cast<char*>(text.c_str()));
  }
  bool SendNumber(uint32_t id, uint32_t value) { return Send(id, &value); }

  // Undoes what was done, then reports the error through the callback (saying so if
  // the folder could not be put back) and gives the result.
  uint32_t Failed(const Status& status);
  uint32_t Stopped();
  // Undoes what was done: ok, or why the folder is not as it was (the journal stays,
  // and the next apply finishes the work).
  Status Abandon();

  Status Check();
  Status CheckFile(Step& step);
  Status CheckReferences();
  // The digest of a file as the patch's version keeps it.
  Status HashFile(int dir, const std::string& name, const std::string& path, Sha256Digest* digest);
  void Heartbeat(uint64_t bytes);
  Status CheckSpace();
  Status Stage();
  Status StageFile(size_t index);                  // leaves the new file open in unsynced_
  Status StageChunksHere(std::set<int>* folders);  // adds the folders it writes in
  Status Staged(Handle file, const std::string& path) override;
  // Syncs and closes them, and syncs `folders` too.
  Status SyncNewFiles(const std::set<int>* folders = nullptr);

  Disk* disk_;
  const Listener& listener_;
  const bool skip_new_;
  bool stopped_ = false;
  std::unique_ptr<TargetTree> tree_;
  std::unique_ptr<FileSource> source_;
  PatchIndex index_;
  std::vector<Step> steps_;
  std::vector<Place> references_;  // where each reference is, when a written entry needs it
  // The standard library may report 0 when it cannot tell the number of processors, hence the
  // lower bound of one thread.
  unsigned threads_ = std::max(1u, std::thread::hardware_concurrency());
  std::string token_;  // of this apply's work file names
  // The plan in memory: CheckFile adds the folders to make, and the end of Check adds the files to
  // put in place and everything to remove. Stage writes it out, and both the commit and the undo
  // work from it.
  Journal journal_;
  // Whether the folder holds a journal of this apply, that is, whether Abandon has anything to
  // undo.
  bool journal_written_ = false;
  // check_total_ is an estimate from the index; files that -u makes the check read in addition are
  // not in it, so check_done_ can pass it.
  uint64_t check_total_ = 0, check_done_ = 0, heartbeat_at_ = 0;
  SegmentDecoder decoder_;
  Buffer old_buffer_, data_buffer_, out_buffer_;
  std::vector<std::pair<Handle, std::string>> unsynced_;  // new files written, not yet synced
};

uint32_t Applier::Run(const std::string& target, const std::string& patch) {
  Handle root;
  // Whatever the reason the folder cannot be opened, it is reported as not found. Nothing is
  // locked or written at this point, so the undo inside Failed does nothing.
  if (target.empty() || OpenFolder(disk_, target, &root) != 0) {
    return Failed(Fail(kNoTargetFolder, "target folder not found", target));
  }
  int lock;
  const int lock_error = disk_->Lock(root.get(), kLockName, &lock);
  // Another apply is at work in the folder. This result comes back without an ERROR callback, and
  // nothing in the folder is touched, its journal least of all.
  if (lock_error == EWOULDBLOCK) return kResultBusy;
  if (lock_error) {
    return Failed(Fail(kTempFile, WithErrno("cannot create the lock file", lock_error), kLockName));
  }
  tree_ = std::make_unique<TargetTree>(disk_, root.get());
  const uint32_t result = RunLocked(patch);
  // The tree works on root's descriptor and under the lock, so it has to go before the lock is
  // released and root closes.
  tree_.reset();
  disk_->Unlock(root.get(), kLockName, lock);
  return result;
}

// Recovery comes before the patch is even opened: the folder may still be between two states, and
// a check would then judge a mixture of old and new files. It also means that a wrong patch path
// does not keep an interrupted apply from being settled.
uint32_t Applier::RunLocked(const std::string& patch) {
  Status status = RecoverJournal(*tree_);
  if (!status.ok()) return Failed(status);

  Handle file;
  if (int error = OpenFile(disk_, patch, &file)) {
    if (error == ENOENT || error == ENOTDIR) {
      return Failed(Fail(kNoPatchFile, "patch file not found", patch));
    }
    return Failed(Fail(kPatchUnreadable, WithErrno("cannot open the patch file", error), patch));
  }
  uint32_t result;
  FileInfo info;
  if (int error = disk_->Info(file.get(), &info)) {
    result = Failed(Fail(kPatchUnreadable, WithErrno("cannot open the patch file", error), patch));
  } else if (info.kind != Kind::kFile) {
    result = Failed(Fail(kPatchUnreadable, "the patch file is not a file", patch));
  } else {
    source_ = std::make_unique<FileSource>(disk_, file.get(), info.size);
    // Buffers are sized by what the patch's index asks for, so running out of memory is a case to
    // expect. Caught here, it becomes an ordinary error with its undo, and Run still gets to
    // release the lock.
    try {
      result = Phases();
    } catch (const std::bad_alloc&) {
      result = Failed(Fail(kOutOfMemory, "out of memory"));
    }
    source_.reset();
  }
  return result;
}

uint32_t Applier::Phases() {
  Status status = ReadPatch(*source_, &index_);
  if (!status.ok()) return Failed(status);
  uint32_t files = 0;
  // Folder entries are not counted, since they are not announced with FILE_START either.
  for (const Entry& entry : index_.entries) files += entry.IsFile();
  if (!SendNumber(kMsgFileCount, files)) return Stopped();

  status = Check();
  // Check returns an ok status when the listener stopped it, possibly with the plan half filled.
  // stopped_ must therefore be tested before the status, here and after Stage, or the apply would
  // carry on with that plan.
  if (stopped_) return Stopped();
  if (!status.ok()) return Failed(status);
  status = CheckSpace();
  if (!status.ok()) return Failed(status);
  status = Stage();
  if (stopped_) return Stopped();
  if (!status.ok()) return Failed(status);

  SendText(kMsgPhase, "vxpatch: putting the new files in place");
  if (stopped_) return Stopped();
  const FinishResult finished = FinishJournal(
      *tree_, journal_, [this](const std::string& target) { return SendText(kMsgCommit, target); },
      &status);
  if (finished == FinishResult::kStopped) return Stopped();
  if (finished == FinishResult::kFailed) return Failed(status);
  // The journal goes last. If the process dies during the commit, the next apply still finds it
  // and can complete the work.
  DropJournal(*tree_);
  return kOk;
}

// The undo runs before the listener hears of the error, so that one text can name both the error
// and a failed undo. The error number is returned when there is no listener or it answers go on; a
// null answer, or a stop that came earlier, gives kResultStopped.
uint32_t Applier::Failed(const Status& status) {
  const Status undo = Abandon();
  bool go_on = !stopped_;
  if (go_on && listener_) {
    go_on = SendText(kMsgError,
                     undo.ok() ? status.text
                               : status.text + "; undoing it failed: " + std::string(Detail(undo)));
  }
  return go_on ? static_cast<uint32_t>(status.code) : kResultStopped;
}

uint32_t Applier::Stopped() {
  const Status undo = Abandon();
  // A stop promises the folder as it was; when that cannot be kept, it is said, whatever
  // the listener answered before.
  if (!undo.ok() && listener_) listener_(kMsgError, const_cast<char*>(undo.text.c_str()));
  return kResultStopped;
}

// What it takes depends on how far the apply got. Without a journal on disk nothing was created,
// and there is nothing to do. A journal that is not staged is undone as it stands. A staged one
// would be completed by the next apply, so it must first be marked as a rollback on disk.
// journal_written_ is cleared at once, so a second call does nothing.
Status Applier::Abandon() {
  if (!journal_written_) return {};
  journal_written_ = false;
  if (journal_.staged) {
    Status status = MarkJournal(*tree_, "rollback");
    if (!status.ok()) {
      // Without the mark an interrupted undo would be finished the other way round,
      // leaving a mixture; going forward instead keeps the folder whole.
      if (FinishJournal(
              *tree_, journal_, [](const std::string&) { return true; }, &status) ==
          FinishResult::kDone) {
        DropJournal(*tree_);
        return {};
      }
      status.text += kFinishLeft;
      return status;
    }
    journal_.rollback = true;
  }
  // What cannot be undone stays in the journal, and the next apply completes the undo.
  Status status = UndoJournal(*tree_, journal_);
  if (!status.ok()) {
    status.text += kUndoLeft;
    return status;
  }
  DropJournal(*tree_);
  return {};
}

// Counts bytes read and sends CHECK on the first call, then after every 16 MiB or more: with
// pieces of 1 MiB that is at 1, 17 and 33 MiB. Taking the larger of the two counts as the total
// keeps the value from passing kProgressMax when more is read than was estimated. With 64 MiB
// expected, 16 MiB done gives a quarter of the range.
void Applier::Heartbeat(uint64_t bytes) {
  check_done_ += bytes;
  if (check_done_ < heartbeat_at_) return;
  heartbeat_at_ = check_done_ + kHeartbeatBytes;
  const uint64_t total = std::max(check_total_, check_done_);
  SendNumber(kMsgCheck, static_cast<uint32_t>(check_done_ * kProgressMax / total));
}

// A stop can end the reading early and still give an ok status, with a digest of only the part
// that was read. Callers must look at stopped_ before they use the digest.
Status Applier::HashFile(int dir, const std::string& name, const std::string& path,
                         Sha256Digest* digest) {
  Handle file;
  if (int error = OpenAt(disk_, dir, name, OpenMode::kRead, &file)) {
    if (error == EBUSY) return Fail(kFileInUse, kFileInUseText, path);
    return Fail(kOldFileOpen, WithErrno("cannot open the file", error), path);
  }
  FileInfo info;
  if (int error = disk_->Info(file.get(), &info)) {
    return Fail(kReadFailure, WithErrno("cannot read the file", error), path);
  }
  if (index_.version >= 2) {
    // A batch at a time, so that the heartbeat goes on from this thread.
    return DigestOldFile(disk_, file.get(), info.size, threads_, path, digest, [this](uint64_t n) {
      Heartbeat(n);
      return !stopped_;
    });
  }
  Sha256 sha;
  uint8_t* chunk = old_buffer_.Get(kHashChunk);
  for (uint64_t offset = 0; offset < info.size && !stopped_;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kHashChunk, info.size - offset));
    if (int error = ReadOldFile(disk_, file.get(), info.size, offset, chunk, n)) {
      return OldFileReadFailure(error, path);
    }
    sha.Update(chunk, n);
    offset += n;
    Heartbeat(n);
  }
  *digest = sha.Finish();
  return {};
}

// Decides whether an entry is to be done, is to be skipped or refuses the whole patch, from what
// stands at its path now. Folders that have yet to be made are only planned here, in journal_;
// Stage makes them.
Status Applier::CheckFile(Step& step) {
  const Entry& entry = *step.entry;
  Place& place = step.place;
  const bool creates = entry.op == Op::kAdd || entry.op == Op::kCreateFolder;
  // For this entry only: a patch of deep paths would otherwise hold every missing
  // folder of every path.
  std::vector<std::string> missing_folders;
  const int error = tree_->Locate(entry.path, &place, creates ? &missing_folders : nullptr);
  if (error == ELOOP) {
    return Fail(creates ? kNewFileCreate : kOldFileOpen, "symbolic link on the way", entry.path);
  }
  if (error == ENOTDIR || (error == ENOENT && !creates)) {
    return creates ? Fail(kNewFileCreate, "a file stands where a folder must be", entry.path)
                   : Fail(kOldFileMissing, "old file missing", entry.path);
  }
  if (error) {
    return Fail(creates ? kNewFileCreate : kOldFileOpen, WithErrno("cannot look up", error),
                entry.path);
  }

  switch (entry.op) {
    case Op::kCreateFolder:
      if (place.exists) {
        if (place.info.kind != Kind::kFolder) {
          return Fail(kNewFileExists, "a file stands where a folder must be", entry.path);
        }
        step.skip = true;
        return {};
      }
      // The folder itself goes behind the missing folders it lies in, because Stage makes them in
      // the order of the list and a parent has to exist before its child.
      missing_folders.push_back(place.Relative());
      [[fallthrough]];
    case Op::kAdd:
      for (std::string& folder : missing_folders) {
        // Once planned, a folder and those it lies in are in the journal already.
        if (tree_->PlanFolder(folder)) journal_.made_folders.push_back(std::move(folder));
      }
      if (entry.op == Op::kCreateFolder) return {};
      step.mode = (entry.flags & kFlagExecutable) ? 0755 : 0644;
      if (!place.exists) return {};
      if (skip_new_ && place.info.kind == Kind::kFile && place.info.size == entry.new_size) {
        int dir;
        if (int folder_error = tree_->Folder(place.folder, &dir)) {
          return Fail(kNewFileCreate, WithErrno("cannot open the folder", folder_error),
                      entry.path);
        }
        Sha256Digest digest;
        Status status = HashFile(dir, place.name, entry.path, &digest);
        // Wrong contents reported by HashFile only mean that this is not the finished new file, so
        // that case falls through to the refusal below. Other failures are returned as they are.
        if (stopped_ || (!status.ok() && status.code != kWrongContents)) return status;
        if (status.ok() && digest == entry.new_sha) {
          step.skip = true;
          return {};
        }
      }
      return Fail(kNewFileExists, "new file already exists", entry.path);
    case Op::kDeleteFolder:
      // A folder that is already gone, or a name that now belongs to something else, leaves
      // nothing to remove and is no error, with or without -u.
      step.skip = !place.exists || place.info.kind != Kind::kFolder;
      return {};
    case Op::kChange:
    case Op::kDeleteFile:
      break;
  }

  if (!place.exists) {
    // With -u, a file that is already gone counts as deleted.
    if (entry.op == Op::kDeleteFile && skip_new_) {
      step.skip = true;
      return {};
    }
    return Fail(kOldFileMissing, "old file missing", entry.path);
  }
  if (place.info.kind == Kind::kLink) {
    return Fail(kOldFileOpen, "the old file is a symbolic link", entry.path);
  }
  if (place.info.kind != Kind::kFile) {
    return Fail(kOldFileOpen, "the old file is not a regular file", entry.path);
  }
  step.mode = place.info.mode;
  // A changed file keeps its old permissions except for the run bits, which follow the patch. A
  // program may be run by whoever may read it: 0644 has the read bits 0444, shifted to 0111, which
  // gives 0755, and 0640 gives 0750. For any other file the run bits are cleared, so 0755 becomes
  // 0644.
  if (entry.op == Op::kChange) {
    if (entry.flags & kFlagExecutable) {
      step.mode |= (step.mode & 0444) >> 2;
    } else {
      step.mode &= ~0111u;
    }
  }
  const bool may_be_new = skip_new_ && entry.HasNew() && place.info.size == entry.new_size;
  const bool may_be_old = place.info.size == entry.old_size;
  // A size that fits neither state settles the matter without reading the file.
  if (!may_be_new && !may_be_old) {
    check_done_ += place.info.size;
    return Fail(kWrongContents, "wrong contents", entry.path);
  }
  // Version 2 keeps no digest of a changed file's old bytes: the new file's digest,
  // checked as it is written, proves them. A file as large as both its old and its new
  // state is taken as old; only when its new file does not verify is it hashed, to see
  // whether it is new already (rarely: so -u costs no reading where sizes agree).
  if (index_.version >= 2 && entry.op == Op::kChange && may_be_old) {
    step.may_be_new = may_be_new;
    return {};
  }
  int dir;
  if (int folder_error = tree_->Folder(place.folder, &dir)) {
    return Fail(kOldFileOpen, WithErrno("cannot open the folder", folder_error), entry.path);
  }
  Sha256Digest digest;
  Status status = HashFile(dir, place.name, entry.path, &digest);
  if (stopped_ || !status.ok()) return status;
  if (may_be_new && digest == entry.new_sha) {
    step.skip = true;
    return {};
  }
  // A version 2 change gets here only when its size is not the old one, so the old digest, which
  // that version does not store for changes, is not compared for it.
  if (may_be_old && digest == entry.old_sha) return {};
  return Fail(kWrongContents, "wrong contents", entry.path);
}

// The unchanged files that the written entries copy from must be there, as files of
// the size the patch names; their bytes are proved by the new files' digests.
Status Applier::CheckReferences() {
  // Only entries that will be written make a reference necessary. When -u skips all the entries
  // that copy from a file, its absence does not matter.
  std::vector<bool> needed(index_.references.size());
  for (const Step& step : steps_) {
    if (step.skip || !step.entry->HasNew()) continue;
    for (uint32_t source : step.entry->sources) needed[source] = true;
  }
  // Kept parallel to index_.references. Places that are not needed stay as constructed, and
  // StageChunksHere passes over those that do not exist.
  references_.assign(index_.references.size(), Place());
  for (size_t r = 0; r < needed.size(); ++r) {
    if (!needed[r]) continue;
    const Reference& reference = index_.references[r];
    Place& place = references_[r];
    const int error = tree_->Locate(reference.path, &place);
    if (error == ENOENT || error == ENOTDIR || (!error && !place.exists)) {
      return Fail(kOldFileMissing, "old file missing", reference.path);
    }
    if (error == ELOOP || (!error && place.info.kind == Kind::kLink)) {
      return Fail(kOldFileOpen, "the old file is a symbolic link", reference.path);
    }
    if (error) return Fail(kOldFileOpen, WithErrno("cannot look up", error), reference.path);
    if (place.info.kind != Kind::kFile) {
      return Fail(kOldFileOpen, "the old file is not a regular file", reference.path);
    }
    if (place.info.size != reference.size) {
      return Fail(kWrongContents, "wrong contents", reference.path);
    }
  }
  return {};
}

Status Applier::Check() {
  SendText(kMsgPhase, "vxpatch: checking the files to patch");
  for (const Entry& entry : index_.entries) {
    // Version 2 reads a changed file in the check only when it may already be new.
    if (entry.HasOld() && (index_.version == 1 || entry.op == Op::kDeleteFile)) {
      check_total_ += entry.old_size;
    }
  }
  // Step i belongs to entry i, and later code relies on it. The vector must not grow after this
  // loop either, since the plan for StageChunks holds pointers into the steps.
  steps_.reserve(index_.entries.size());
  for (const Entry& entry : index_.entries) {
    if (stopped_) return {};
    Step& step = steps_.emplace_back();
    step.entry = &entry;
    Status status = CheckFile(step);
    if (stopped_) return {};
    if (!status.ok()) {
      // The updater names the file of an error by the last file announced.
      if (entry.IsFile() && !SendText(kMsgFileStart, entry.path)) return {};
      return status;
    }
  }

  if (index_.version >= 2) {
    Status status = CheckReferences();
    if (!status.ok()) {
      if (!SendText(kMsgFileStart, status.path)) return {};
      return status;
    }
  }

  // A file that another program holds so that it cannot be moved aside would stop the
  // commit half way: it is found now, before anything is written.
  for (const Step& step : steps_) {
    if (step.skip || !step.entry->HasOld() || !step.place.exists) continue;
    int dir;
    // Only EBUSY refuses the patch here; other trouble with the folder or the file is left to the
    // step that meets it later.
    if (tree_->Folder(step.place.folder, &dir) != 0 ||
        disk_->CheckMovable(dir, step.place.name) != EBUSY) {
      continue;
    }
    if (!SendText(kMsgFileStart, step.entry->path)) return {};
    return Fail(kFileInUse, kFileInUseText, step.entry->path);
  }

  token_ = RandomToken();
  journal_.token = token_;
  std::vector<std::string> removed;
  for (size_t i = 0; i < steps_.size(); ++i) {
    Step& step = steps_[i];
    const Entry& entry = *step.entry;
    if (step.skip) continue;
    const std::string target = step.place.Relative();
    if (entry.HasNew()) {
      // The number must be the one StageFile gives to WorkFileName, as it is how the journal's
      // entry and the staged file find each other.
      journal_.puts.push_back({target, static_cast<uint32_t>(i), entry.op == Op::kAdd});
    } else if (entry.op == Op::kDeleteFile) {
      journal_.removals.push_back({target, static_cast<uint32_t>(i)});
    } else if (entry.op == Op::kDeleteFolder) {
      removed.push_back(target);
    }
  }
  // Deepest first, so that a folder is empty of its subfolders when its turn comes.
  std::sort(removed.begin(), removed.end(), [](const std::string& a, const std::string& b) {
    // Depth is the number of slashes: a/b/c with two comes before a/b with one, and a and z with
    // none follow by name, which makes the order the same on every run.
    const auto depth = [](const std::string& s) { return std::count(s.begin(), s.end(), '/'); };
    return depth(a) != depth(b) ? depth(a) > depth(b) : a < b;
  });
  journal_.removed_folders = std::move(removed);
  return {};
}

Status Applier::CheckSpace() {
  uint64_t needed = kSpaceMargin;
  for (const Step& step : steps_) {
    // Rounds up to whole blocks of 4096 bytes and adds one more for each file: 1 byte and 4096
    // bytes both count as 8192, and an empty file as 4096. The old files are not subtracted,
    // because they stay in place beside the new ones until the commit.
    if (!step.skip && step.entry->HasNew()) needed += (step.entry->new_size + 8191) / 4096 * 4096;
  }
  uint64_t free_bytes;
  // When the free space cannot be found out the apply goes on; a disk that does fill up is
  // reported by the call that fails.
  if (disk_->FreeSpace(tree_->root(), &free_bytes) == 0 && free_bytes < needed) {
    return Fail(kDiskSpace, "insufficient disk space: " + std::to_string(needed) +
                                " bytes needed, " + std::to_string(free_bytes) + " free");
  }
  return {};
}

// Creates everything the commit needs without touching an old file. The journal is written first,
// so that whatever is created afterwards is already known to an undo, even one made by the next
// apply after a crash.
Status Applier::Stage() {
  Status status = WriteJournal(*tree_, journal_);
  if (!status.ok()) return status;
  journal_written_ = true;
  std::set<int> folders;
  for (const std::string& folder : journal_.made_folders) {
    const int error = tree_->MakeFolder(folder);
    // A folder that has appeared since the check serves as well as one made here.
    if (error && error != EEXIST) {
      return Fail(IsSpaceError(error) ? kDiskSpace : kNewFileCreate,
                  WithErrno("cannot create the folder", error), folder);
    }
    int parent;
    if (tree_->Folder(std::string(ParentOf(folder)), &parent) == 0) folders.insert(parent);
  }
  // New files are synced in batches once written, so that the file system can
  // write them out together rather than one journal commit per file.
  struct CloseUnsynced {
    Applier* applier;
    ~CloseUnsynced() { applier->unsynced_.clear(); }
  } close_unsynced{this};
  if (index_.version >= 2) {
    status = StageChunksHere(&folders);
    if (stopped_ || !status.ok()) return status;
  }
  for (size_t i = 0; i < steps_.size() && index_.version == 1; ++i) {
    const Step& step = steps_[i];
    const Entry& entry = *step.entry;
    if (!entry.IsFile()) continue;
    // Skipped files are announced and finished too, so that the listener sees as many files as
    // FILE_COUNT promised.
    if (!SendText(kMsgFileStart, entry.path) || !SendNumber(kMsgProgress, 0)) return {};
    if (!step.skip && entry.HasNew()) {
      status = StageFile(i);
      if (stopped_) return {};
      if (status.ok() && unsynced_.size() >= kSyncBatch) status = SyncNewFiles();
      if (!status.ok()) return status;
      int dir;
      if (tree_->Folder(step.place.folder, &dir) == 0) folders.insert(dir);
    } else if (!SendNumber(kMsgProgress, kProgressMax)) {
      return {};
    }
    if (!Send(kMsgFileDone, nullptr)) return {};
  }
  // The last new files and the folders (the journal's among them: it must be found
  // after a crash) are synced together, so that they share the file system's commits.
  folders.insert(tree_->root());
  status = SyncNewFiles(&folders);
  if (!status.ok()) return status;
  // The mark lets the next apply complete the commit without checking the new files again, so it
  // may be set only after their data and the folders' entries have been synced.
  status = MarkJournal(*tree_, "staged");
  if (status.ok()) journal_.staged = true;
  return status;
}

// Builds one new file of a version 1 patch as a work file in the folder of its target. On a
// failure the unfinished file stays there for the undo to remove; only a verified one is handed to
// unsynced_.
Status Applier::StageFile(size_t index) {
  const Step& step = steps_[index];
  const Entry& entry = *step.entry;
  int dir;
  if (int error = tree_->Folder(step.place.folder, &dir)) {
    return Fail(kNewFileCreate, WithErrno("cannot open the folder", error), entry.path);
  }
  Handle old, out;
  if (entry.op == Op::kChange) {
    if (int error = OpenAt(disk_, dir, step.place.name, OpenMode::kRead, &old)) {
      return Fail(kOldFileOpen, WithErrno("cannot open the old file", error), entry.path);
    }
  }
  if (int error = OpenAt(disk_, dir, WorkFileName(token_, index, false), OpenMode::kCreate, &out)) {
    return Fail(IsSpaceError(error) ? kDiskSpace : kTempFile,
                WithErrno("cannot create a temporary file", error), entry.path);
  }
  Status status;
  Sha256 sha;
  uint64_t produced = 0;
  uint32_t reported = 0;
  // Segments yield the new file front to back, so each is decoded, hashed and written before the
  // next is read, and the three buffers are reused. A segment without an old slice is decoded with
  // an empty prefix.
  for (const Segment& segment : entry.segments) {
    std::string_view prefix;
    if (segment.old_length) {
      const size_t length = static_cast<size_t>(segment.old_length);
      uint8_t* buffer = old_buffer_.Get(length);
      if (int error =
              ReadOldFile(disk_, old.get(), entry.old_size, segment.old_offset, buffer, length)) {
        status = OldFileReadFailure(error, entry.path);
        break;
      }
      prefix = std::string_view(reinterpret_cast<const char*>(buffer), length);
    }
    const size_t data_length = static_cast<size_t>(segment.data_length);
    const size_t new_length = static_cast<size_t>(segment.new_length);
    uint8_t* data = data_buffer_.Get(data_length);
    uint8_t* bytes = out_buffer_.Get(new_length);
    if (int error = source_->ReadAt(segment.data_offset, data, data_length)) {
      status = Fail(kPatchUnreadable, WithErrno("cannot read the patch file", error), entry.path);
    } else {
      const std::string_view delta(reinterpret_cast<const char*>(data), data_length);
      const bool decoded = segment.method == Method::kZstd
                               ? decoder_.DecodeZstd(prefix, delta, bytes, new_length)
                               : decoder_.DecodeSuffix(prefix, delta, bytes, new_length);
      if (!decoded) status = Fail(kInvalidPatch, "damaged delta data", entry.path);
    }
    if (!status.ok()) break;
    // Hashing and writing in pieces lets the progress move within a large segment. A value is sent
    // only when it has grown: in a file of 64 MiB each 4 MiB piece adds a sixteenth of the range.
    for (size_t at = 0; at < new_length && status.ok();) {
      const size_t n = std::min(kWriteChunk, new_length - at);
      sha.Update(bytes + at, n);
      if (int error = disk_->Write(out.get(), bytes + at, n)) {
        status = Fail(IsSpaceError(error) ? kDiskSpace : kWriteFailure,
                      WithErrno("cannot write the new file", error), entry.path);
        break;
      }
      at += n;
      produced += n;
      const uint32_t progress = static_cast<uint32_t>(produced * kProgressMax / entry.new_size);
      if (progress > reported) {
        reported = progress;
        // This leaves only the inner loop; the test of stopped_ after it ends the outer one.
        if (!SendNumber(kMsgProgress, progress)) break;
      }
    }
    if (!status.ok() || stopped_) break;
  }
  if (status.ok() && !stopped_) {
    // The digest covers the bytes as decoded, so it also catches an old file or patch data that
    // decoded without complaint into something else.
    if (produced != entry.new_size || sha.Finish() != entry.new_sha) {
      status = Fail(kVerifyFailed, "the new file does not verify", entry.path);
    } else if (int error = disk_->SetMode(out.get(), step.mode)) {
      status = Fail(kWriteFailure, WithErrno("cannot set the new file's mode", error), entry.path);
    } else if (reported < kProgressMax) {
      // Reached when the loop has not reported the end of the range, as with an empty file, for
      // which nothing was written.
      SendNumber(kMsgProgress, kProgressMax);
    }
  }
  if (status.ok() && !stopped_) unsynced_.emplace_back(std::move(out), entry.path);
  return status;
}

Status Applier::StageChunksHere(std::set<int>* folders) {
  StagePlan plan;
  plan.disk = disk_;
  plan.patch = source_.get();
  plan.index = &index_;
  plan.threads = threads_;
  plan.token = token_;
  plan.files.resize(index_.entries.size());
  for (size_t i = 0; i < steps_.size(); ++i) {
    const Step& step = steps_[i];
    StagePlan::File& file = plan.files[i];
    if (step.skip || !step.entry->HasNew()) continue;
    if (int error = tree_->Folder(step.place.folder, &file.dir)) {
      return Fail(kNewFileCreate, WithErrno("cannot open the folder", error), step.entry->path);
    }
    folders->insert(file.dir);
    file.write = true;
    file.may_be_new = step.may_be_new;
    file.old_name = &step.place.name;
    file.mode = step.mode;
  }
  plan.references.resize(index_.references.size());
  for (size_t r = 0; r < references_.size(); ++r) {
    if (!references_[r].exists) continue;
    if (int error = tree_->Folder(references_[r].folder, &plan.references[r].dir)) {
      return Fail(kOldFileOpen, WithErrno("cannot open the folder", error),
                  index_.references[r].path);
    }
    plan.references[r].name = references_[r].name;
  }
  return StageChunks(plan, *this);
}

// Takes over a finished file from StageChunks and syncs the batch once it is full, as the version
// 1 loop in Stage does for its own files.
Status Applier::Staged(Handle file, const std::string& path) {
  unsynced_.emplace_back(std::move(file), path);
  return unsynced_.size() >= kSyncBatch ? SyncNewFiles() : Status();
}

// Positions below `files` are new files and the rest are folders. Each task touches only its own
// handle and its own slot in `errors`, so the threads need no lock.
Status Applier::SyncNewFiles(const std::set<int>* folders) {
  const std::vector<int> dirs =
      folders ? std::vector<int>(folders->begin(), folders->end()) : std::vector<int>();
  const size_t files = unsynced_.size();
  std::vector<int> errors(files + dirs.size());
  ParallelFor(errors.size(), kSyncers, [&](size_t i) {
    if (i >= files) {
      errors[i] = disk_->Sync(dirs[i - files]);
      return;
    }
    const int error = disk_->Sync(unsynced_[i].first.get());
    // The file is closed even when its sync failed, and a failed close counts as a write failure
    // too, since some systems report a lost write only then. The sync's error takes precedence.
    const int close_error = unsynced_[i].first.Close();
    errors[i] = error ? error : close_error;
  });
  Status status;
  // Reports the first failure in list order, whichever thread failed first. The paths come from
  // unsynced_, so it can be cleared only afterwards.
  for (size_t i = 0; i < errors.size() && status.ok(); ++i) {
    if (!errors[i]) continue;
    status = i < files ? Fail(kWriteFailure, WithErrno("cannot write the new file", errors[i]),
                              unsynced_[i].second)
                       : Fail(kWriteFailure, WithErrno("cannot sync a folder", errors[i]));
  }
  unsynced_.clear();
  return status;
}

}  // namespace

// A null options.disk selects the disk of the running system.
uint32_t ApplyPatch(const std::string& target, const std::string& patch,
                    const ApplyOptions& options, const Listener& listener) {
  Applier applier(options.disk ? options.disk : SystemDisk(), listener, options.skip_new);
  return applier.Run(target, patch);
}

uint32_t RunCommand(std::string_view command, const Listener& listener, Disk* disk) {
  Command parsed;
  Status status = ParseCommand(command, &parsed);
  // No folder is known yet, so there is nothing to lock or undo. The error is reported as Failed
  // would do it, with a null answer turning the result into kResultStopped.
  if (!status.ok()) {
    if (listener && !listener(kMsgError, const_cast<char*>(status.text.c_str()))) {
      return kResultStopped;
    }
    return status.code;
  }
  ApplyOptions options;
  options.skip_new = parsed.skip_new;
  options.disk = disk;
  return ApplyPatch(ResolveGamePath(parsed.target), ResolveGamePath(parsed.patch), options,
                    listener);
}

}  // namespace vxpatch
