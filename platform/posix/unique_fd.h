// An owned file descriptor: a file, folder, socket, pipe end or lock file;
// and beside it an owned folder listing.
//
// Ownership: a UniqueFd closes what it holds when it is destroyed, reset or
// assigned to; release() hands the descriptor back to the caller, who then
// closes it. Moving hands ownership over. -1 means it holds nothing.
//
// Failure: the destructor and reset() ignore what close reports, which is
// right for descriptors only read from, and for files whose writes count for
// nothing unless a later step succeeds. Where a write must have reached the
// file before the next step (a file renamed into place next), call Close()
// and act on its result: some file systems report a failed write only there.
// Close is never retried: Linux frees the descriptor even when it fails.
//
// Threading: like the descriptor itself, one owner at a time.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace vx::platform::posix {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // The descriptor, no longer owned; this holds nothing afterwards.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes what this holds (ignoring the result) and takes `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now. True when close succeeded or nothing was held; this holds
  // nothing afterwards either way, and errno tells why it failed.
  bool Close() {
    if (fd_ < 0) return true;
    return ::close(release()) == 0;
  }

 private:
  int fd_ = -1;
};

// A pipe with both ends owned; `flags` as for pipe2 (close-on-exec by default).
// False, with both left as they were, when it cannot be made.
inline bool OpenPipe(UniqueFd* read_end, UniqueFd* write_end, int flags = O_CLOEXEC) {
  int ends[2];
  if (::pipe2(ends, flags) != 0) return false;
  read_end->reset(ends[0]);
  write_end->reset(ends[1]);
  return true;
}

// An open folder listing (opendir), closed with closedir.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

}  // namespace vx::platform::posix
