// The file operations of an apply, behind one interface so that tests can make any
// of them fail. Every call returns 0 on success or an errno value, and sets its
// outputs only on success. Names are single components relative to a folder handle
// (`dir`); no call follows a symbolic link in a name, except OpenFolder, whose path
// the caller chose. Handles are file descriptors (on Windows, numbers of the disk's
// own table), owned by the caller once returned (hold them in a `Handle`). Calls may
// come from several threads at once. Files are read with ReadAt only, never mapped: a
// file that shrinks while it is read gives a read error, not a signal. Names and paths
// are UTF-8 on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxpatch {

enum class Kind { kFile, kFolder, kLink, kOther };

struct FileInfo {
  Kind kind = Kind::kOther;
  uint64_t size = 0;
  uint32_t mode = 0;  // permission bits
};

enum class OpenMode {
  kRead,    // an existing regular file
  kCreate,  // a new file, which must not exist yet, for writing
  kAppend,  // an existing regular file, for writing at its end
  kFolder,  // an existing folder
};

class Disk {
 public:
  virtual ~Disk() = default;

  virtual int OpenFolder(const std::string& path, int* dir) = 0;
  virtual int OpenFile(const std::string& path, int* fd) = 0;  // a file the caller named
  virtual int OpenAt(int dir, const std::string& name, OpenMode mode, int* fd) = 0;
  virtual int InfoAt(int dir, const std::string& name, FileInfo* info) = 0;
  virtual int Info(int fd, FileInfo* info) = 0;
  virtual int ListFolder(int dir, std::vector<std::string>* names) = 0;        // without . and ..
  virtual int ReadAt(int fd, uint64_t offset, void* buffer, size_t size) = 0;  // all or EIO
  virtual int Write(int fd, const void* data, size_t size) = 0;                // all or error
  // Starts writing the file's dirty pages out without waiting, so that a later Sync
  // has less to do; only a hint, 0 where unsupported.
  virtual int StartWriteback(int fd) = 0;
  // Drops the file's pages from the cache: for an old file that the apply is about to
  // remove, whose pages would otherwise be dropped by the removal, on the thread that
  // waits for it. Only a hint; 0 where unsupported.
  virtual int DropCache(int fd) {
    (void)fd;
    return 0;
  }
  virtual int SetMode(int fd, uint32_t mode) = 0;
  virtual int Sync(int fd) = 0;  // file data, or a folder's entries
  virtual int Close(int fd) = 0;
  virtual int RenameAt(int from_dir, const std::string& from, int to_dir,
                       const std::string& to) = 0;  // replaces `to`
  virtual int UnlinkAt(int dir, const std::string& name) = 0;
  virtual int MakeFolderAt(int dir, const std::string& name) = 0;
  virtual int RemoveFolderAt(int dir, const std::string& name) = 0;  // only when empty
  virtual int FreeSpace(int dir, uint64_t* bytes) = 0;
  // An exclusive lock file; EWOULDBLOCK while another holder has it. The lock goes
  // with its holder's death; Unlock removes the file.
  virtual int Lock(int dir, const std::string& name, int* fd) = 0;
  virtual void Unlock(int dir, const std::string& name, int fd) = 0;
  // EBUSY when another program holds the file open so that it can be neither renamed
  // nor removed now (a sharing violation on Windows), else 0. POSIX can rename any
  // file, so there it is always 0.
  virtual int CheckMovable(int dir, const std::string& name) { return 0; }
};

// The implementation of the system the engine is built for (PosixDisk on POSIX, the
// Win32 one on Windows); never null, lives for the process.
Disk* SystemDisk();
// The POSIX implementation (POSIX only); never null, lives for the process.
Disk* PosixDisk();

// Owns one handle of a Disk and closes it when it goes out of scope, ignoring the
// result. Where a write's durability depends on the close, call Close() and check it.
class Handle {
 public:
  Handle() = default;
  Handle(Disk* disk, int fd) : disk_(disk), fd_(fd) {}
  ~Handle() { Close(); }
  Handle(Handle&& other) noexcept : disk_(other.disk_), fd_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      disk_ = other.disk_;
      fd_ = other.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now: 0 or an errno value; 0 when nothing was open.
  int Close() { return fd_ >= 0 ? disk_->Close(release()) : 0; }

 private:
  Disk* disk_ = nullptr;
  int fd_ = -1;
};

// The open calls of a Disk, into a Handle: 0 or the call's errno value.
inline int OpenFolder(Disk* disk, const std::string& path, Handle* handle) {
  int fd;
  const int error = disk->OpenFolder(path, &fd);
  if (!error) *handle = Handle(disk, fd);
  return error;
}
inline int OpenFile(Disk* disk, const std::string& path, Handle* handle) {
  int fd;
  const int error = disk->OpenFile(path, &fd);
  if (!error) *handle = Handle(disk, fd);
  return error;
}
inline int OpenAt(Disk* disk, int dir, const std::string& name, OpenMode mode, Handle* handle) {
  int fd;
  const int error = disk->OpenAt(dir, name, mode, &fd);
  if (!error) *handle = Handle(disk, fd);
  return error;
}

}  // namespace vxpatch
