/*
 * Carries out the Disk operations with POSIX calls on plain descriptors. A caller opens a folder
 * by path, then reaches its entries by names relative to that descriptor, so renaming the folder
 * meanwhile does not lead it elsewhere. Opens pass through Open, which retries interrupted calls;
 * reading and appending by name also pass through OpenRegular, which admits regular files alone.
 * Failures come back as errno values, with 0 for success. The object keeps no state of its own:
 * positions and locks live in the descriptors, which the caller must give back through Close or,
 * for a lock, Unlock.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "vxpatch/disk.h"

namespace vxpatch {

namespace {

// The one place where a failed system call becomes the errno value we return.
int Result(long ret) { return ret < 0 ? (errno ? errno : EIO) : 0; }

// Pipes, sockets and devices match none of the tests and keep the kind FileInfo starts with.
FileInfo InfoFrom(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = Kind::kFile;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = Kind::kFolder;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = Kind::kLink;
  }
  info.size = static_cast<uint64_t>(st.st_size);
  // Drops the file type bits but keeps setuid, setgid and sticky: 0100644 becomes 0644.
  info.mode = st.st_mode & 07777;
  return info;
}

class Posix : public Disk {
 public:
  int OpenFolder(const std::string& path, int* dir) override {
    // Without O_NOFOLLOW a path chosen by the caller may lead through a link, unlike the names
    // given to OpenAt.
    return Open(AT_FDCWD, path, O_RDONLY | O_DIRECTORY, 0, dir);
  }

  int OpenFile(const std::string& path, int* fd) override {
    return Open(AT_FDCWD, path, O_RDONLY, 0, fd);
  }

  int OpenAt(int dir, const std::string& name, OpenMode mode, int* fd) override {
    switch (mode) {
      case OpenMode::kRead:
        return OpenRegular(dir, name, O_RDONLY, fd);
      case OpenMode::kAppend:
        return OpenRegular(dir, name, O_WRONLY | O_APPEND, fd);
      case OpenMode::kCreate:
        // O_EXCL makes an existing entry, even a dangling link, fail with EEXIST. Mode 0600 keeps
        // the file to its owner until SetMode widens it.
        return Open(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, fd);
      case OpenMode::kFolder:
        return Open(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, fd);
    }
    return EINVAL;
  }

  int InfoAt(int dir, const std::string& name, FileInfo* info) override {
    struct stat st;
    // Describes a link itself rather than its target, which is what lets Kind::kLink be reported.
    if (int error = Result(fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW))) return error;
    *info = InfoFrom(st);
    return 0;
  }

  int Info(int fd, FileInfo* info) override {
    struct stat st;
    if (int error = Result(fstat(fd, &st))) return error;
    *info = InfoFrom(st);
    return 0;
  }

  int ListFolder(int dir, std::vector<std::string>* names) override {
    // closedir closes the descriptor given to fdopendir, so a duplicate is used and the caller's
    // `dir` stays open.
    Handle copy(this, dup(dir));
    if (!copy.valid()) return Result(-1);
    DIR* listing = fdopendir(copy.get());
    if (!listing) return Result(-1);
    copy.release();  // closedir closes it
    // The duplicate shares its position with `dir`; without this a second listing would start
    // where the last one ended.
    rewinddir(listing);
    names->clear();
    // readdir returns null both at the end and on failure; only a changed errno tells them apart.
    errno = 0;
    while (dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
    // Saved first, since closedir may set errno itself.
    const int error = errno;
    closedir(listing);
    return error;
  }

  int ReadAt(int fd, uint64_t offset, void* buffer, size_t size) override {
    auto* out = static_cast<char*>(buffer);
    while (size) {
      const ssize_t n = pread(fd, out, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Result(-1);
      // The end of the file before `size` bytes is an error: 10 bytes asked at offset 95 of a
      // 100-byte file yield 5, then EIO.
      if (n == 0) return EIO;
      out += n;
      offset += static_cast<uint64_t>(n);
      size -= static_cast<size_t>(n);
    }
    return 0;
  }

  int Write(int fd, const void* data, size_t size) override {
    const auto* in = static_cast<const char*>(data);
    while (size) {
      // One call may take only part of the data, so the loop goes on with the rest.
      const ssize_t n = write(fd, in, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Result(-1);
      in += n;
      size -= static_cast<size_t>(n);
    }
    return 0;
  }

  int SetMode(int fd, uint32_t mode) override { return Result(fchmod(fd, mode & 07777)); }
  int StartWriteback(int fd) override {
#ifdef SYNC_FILE_RANGE_WRITE
    // A length of 0 means up to the end of the file. This only starts the writing and promises no
    // durability, so a system that cannot do it counts as success.
    if (sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && errno != ENOSYS &&
        errno != EINVAL && errno != ESPIPE) {
      return Result(-1);
    }
#else
    (void)fd;
#endif
    return 0;
  }
  int DropCache(int fd) override {
#ifdef POSIX_FADV_DONTNEED
    // posix_fadvise gives its error rather than setting errno.
    const int error = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return error == ENOSYS || error == EINVAL || error == ESPIPE ? 0 : error;
#else
    (void)fd;
    return 0;
#endif
  }
  int Sync(int fd) override { return Result(fsync(fd)); }
  // The descriptor is gone whatever close answers (never retried, even on EINTR).
  int Close(int fd) override { return Result(close(fd)); }

  int RenameAt(int from_dir, const std::string& from, int to_dir, const std::string& to) override {
    return Result(renameat(from_dir, from.c_str(), to_dir, to.c_str()));
  }

  int UnlinkAt(int dir, const std::string& name) override {
    return Result(unlinkat(dir, name.c_str(), 0));
  }

  int MakeFolderAt(int dir, const std::string& name) override {
    return Result(mkdirat(dir, name.c_str(), 0755));
  }

  int RemoveFolderAt(int dir, const std::string& name) override {
    return Result(unlinkat(dir, name.c_str(), AT_REMOVEDIR));
  }

  // Counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096 give
  // 4096000 bytes.
  int FreeSpace(int dir, uint64_t* bytes) override {
    struct statvfs st;
    if (int error = Result(fstatvfs(dir, &st))) return error;
    *bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return 0;
  }

  int Lock(int dir, const std::string& name, int* fd) override {
    // The file is removed on unlock, so a lock taken on a file that has just been
    // unlinked by its previous holder is worthless: take it again on the new file.
    for (int attempt = 0; attempt < 100; ++attempt) {
      int raw;
      if (int error = Open(dir, name, O_RDWR | O_CREAT | O_NOFOLLOW, 0644, &raw)) return error;
      Handle handle(this, raw);
      if (flock(handle.get(), LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means that another holder has the lock; it is returned at once rather than
        // waited for.
        return errno == EWOULDBLOCK ? EWOULDBLOCK : Result(-1);
      }
      struct stat held, named;
      if (fstat(handle.get(), &held) == 0 &&
          fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
        *fd = handle.release();
        return 0;
      }
    }
    return EAGAIN;
  }

  void Unlock(int dir, const std::string& name, int fd) override {
    // Removed before the lock goes, so that nobody locks a file that is about to vanish;
    // a lock file left behind (removal failed) is harmless: the next holder reuses it.
    unlinkat(dir, name.c_str(), 0);
    Handle(this, fd).Close();
  }

 private:
  // `*fd` is written only on success. O_CLOEXEC keeps the descriptor from programs started later.
  static int Open(int dir, const std::string& name, int flags, mode_t mode, int* fd) {
    int handle;
    do {
      handle = openat(dir, name.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) return Result(-1);
    *fd = handle;
    return 0;
  }

  // Opens without following a link and without blocking on a pipe, then insists on
  // a regular file.
  int OpenRegular(int dir, const std::string& name, int flags, int* fd) {
    int raw;
    if (int error = Open(dir, name, flags | O_NOFOLLOW | O_NONBLOCK, 0, &raw)) return error;
    Handle handle(this, raw);
    // Zeroed so that a failed fstat reads as no folder and gives EINVAL.
    struct stat st {};
    if (fstat(handle.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    const int status = fcntl(handle.get(), F_GETFL);
    // Clears only O_NONBLOCK, which was needed for the open alone; O_APPEND stays in force.
    if (status >= 0 && fcntl(handle.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
      return Result(-1);
    }
    *fd = handle.release();
    return 0;
  }
};

}  // namespace

Disk* PosixDisk() {
  // Built on first use and shared by all callers, who must not delete it.
  static Posix disk;
  return &disk;
}

Disk* SystemDisk() { return PosixDisk(); }

}  // namespace vxpatch
