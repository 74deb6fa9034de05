// Writing the new files of a version 2 patch: chunks decoded and their pieces hashed
// on worker threads, the new files written in order on the calling thread, which
// also sends every callback.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vxpatch/disk.h"
#include "vxpatch/errors.h"
#include "vxpatch/format.h"
#include "vxpatch/sha256.h"

namespace vxpatch {

// Whether a failed write or create was for want of room (reported as kDiskSpace).
inline bool IsSpaceError(int error) {
#ifdef EDQUOT  // not on Windows, whose disk reports a full quota as ENOSPC
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC;
}

// Reads `size` bytes at `offset` of an old file that was `expected` bytes long when it
// was checked: 0, kOldFileShrank when it has become shorter since (it changed after
// the check: a wrong old file), or the read's errno value. Old files are never mapped,
// so that a file that shrinks meanwhile cannot end the process with a signal.
constexpr int kOldFileShrank = ENODATA;
int ReadOldFile(Disk* disk, int fd, uint64_t expected, uint64_t offset, void* out, size_t size);
// The error of such a read: 36 when the file shrank, else 20.
Status OldFileReadFailure(int error, const std::string& path);
// The FileDigest of an old file of `size` bytes open as `fd`, its pieces read and
// hashed on up to `threads` threads a batch at a time; read failures as above.
// `progress`, when given, runs on the calling thread after each batch with the bytes
// it covered; false stops the hashing (*digest is then not the file's).
Status DigestOldFile(Disk* disk, int fd, uint64_t size, unsigned threads, const std::string& path,
                     Sha256Digest* digest,
                     const std::function<bool(uint64_t bytes)>& progress = nullptr);

struct StagePlan {
  Disk* disk = nullptr;
  PatchSource* patch = nullptr;
  const PatchIndex* index = nullptr;
  std::string token;  // the new file of entry i is WorkFileName(token, i, false) in its folder
  struct File {
    bool write = false;                     // false: nothing to write (skipped, deleted, a folder)
    int dir = -1;                           // the folder of the target, owned by the caller
    const std::string* old_name = nullptr;  // the old file in `dir` (changes), the caller's
    uint32_t mode = 0644;
    // The old file may already be the new one (-u): when the new file does not
    // verify, the old one is hashed, and if it is new, the new file is dropped.
    bool may_be_new = false;
  };
  std::vector<File> files;  // one per entry of the index
  struct Source {
    int dir = -1;  // -1: no entry that is written copies from it
    std::string name;
  };
  std::vector<Source> references;  // one per reference of the index
  unsigned threads = 1;
};

class StageEvents {
 public:
  virtual ~StageEvents() = default;
  // A callback; false stops the stage (StageChunks then returns an ok status).
  virtual bool Send(uint32_t id, void* param) = 0;
  // A new file was written whole and verified; the events take it over for syncing.
  virtual Status Staged(Handle file, const std::string& path) = 0;
};

// Sends, for every file entry in order, the file's start, its progress and its end,
// and writes and verifies each new file that plan.files marks. A new file whose digest
// fails gives 36: the patch was verified whole, so its old bytes were not those the
// patch was made from.
Status StageChunks(const StagePlan& plan, StageEvents& events);

}  // namespace vxpatch
