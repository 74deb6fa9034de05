// The file operations of an apply, behind one interface so that tests can make any
// of them fail. Every call returns 0 on success or an errno value, and sets its
// outputs only on success. Names are single components relative to a folder handle
// (`dir`); no call follows a symbolic link in a name, except OpenFolder, whose path
// the caller chose. Handles are file descriptors, owned by the caller once returned.
// Calls may come from several threads at once.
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
  virtual int SetMode(int fd, uint32_t mode) = 0;
  virtual int Sync(int fd) = 0;  // file data, or a folder's entries
  virtual int Close(int fd) = 0;
  // Read-only mapping of part of a file; ENODEV and the like send callers to ReadAt.
  virtual int Map(int fd, uint64_t offset, size_t size, const void** address) = 0;
  virtual void Unmap(const void* address, size_t size) = 0;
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
};

// The POSIX implementation; never null, lives for the process.
Disk* PosixDisk();

}  // namespace vxpatch
