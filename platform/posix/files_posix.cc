// The file system on POSIX. Windows semantics that the game relies on are kept:
// a read-only file cannot be written, replaced or deleted (also by root, so the
// attribute means the same for every user), and a folder cannot be opened as a
// file.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/posix/path_resolution.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/services_posix.h"
#include "platform/posix/unique_fd.h"

namespace vx::platform {
namespace posix {

// Open passes errno here when open() fails. ENOENT also arises when a folder along the path is
// missing, so that case too is reported as kFileNotFound and not as kBadPath.
FileErrorCause CauseFromErrno(int error) {
  switch (error) {
    case 0:
      return FileErrorCause::kNone;
    case ENOENT:
      return FileErrorCause::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
      return FileErrorCause::kBadPath;
    case EMFILE:
    case ENFILE:
      return FileErrorCause::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    // Grouped with the permission errors to agree with Open, which reports a folder as
    // kAccessDenied before it tries to open it.
    case EISDIR:
      return FileErrorCause::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return FileErrorCause::kDiskFull;
    case EIO:
      return FileErrorCause::kHardIo;
    case EBUSY:
    case ETXTBSY:
      return FileErrorCause::kSharingViolation;
    default:
      return FileErrorCause::kGeneric;
  }
}

namespace {

// stat follows symbolic links, so callers see the type, mode and size of what a link points at,
// and a dangling link counts as missing.
bool StatPath(const std::string& path, struct stat* st) { return stat(path.c_str(), st) == 0; }

// Only the owner's write bit counts: 0444 is read-only and 0644 is not, whoever runs the process.
// Asking the kernel with access() would give a different answer for root.
bool ModeReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// "a/b.txt" gives "a", "/b.txt" gives "/", and a bare "b.txt" gives ".", so the result can be
// passed to open() as it is.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes a new or renamed entry in the folder of `path` durable. A file system
// that cannot sync folders at all (EINVAL) has nothing more to do.
bool SyncFolder(const std::string& path) {
  // A folder can only be opened for reading, which is enough for fsync. O_DIRECTORY makes the call
  // fail if the path turns out to be something else.
  UniqueFd folder(open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return false;
  return fsync(folder.get()) == 0 || errno == EINVAL;
}

// write() may accept fewer bytes than asked, so the loop moves on by what was taken until nothing
// is left. With size 0 it succeeds without a call.
bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0) {
      // A signal arrived before any byte was written, so the same range is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies from the current position of `in` in blocks of up to 64 KiB.
bool CopyContents(int in, int out) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero from read() is the end of the input and the only successful way out; a negative count
    // is a real error here, since EINTR was handled above.
    if (n <= 0) return n == 0;
    if (!WriteAll(out, buffer.data(), static_cast<size_t>(n))) return false;
  }
}

// Sixteen hexadecimal digits that make a temporary name unlikely to be taken already. A clash does
// no harm, because CreateBeside creates its file exclusively and tries another suffix.
std::string UniqueSuffix() {
  static std::atomic<uint64_t> counter{0};
  uint64_t bits = 0;
  // GRND_NONBLOCK avoids waiting for the kernel's random pool early after boot. If no random bits
  // come, process id and counter still tell names apart: process 5 gets 0000000500000000 on its
  // first call and 0000000500000001 on its second.
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) bits = 0;
  bits ^= counter.fetch_add(1) ^ (static_cast<uint64_t>(getpid()) << 32);
  char text[17];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

// A new, empty file beside `target`; sets *temp to its path. It is created
// with `mode` as any new file is, so the kernel applies the umask (or the
// folder's default ACL): mkostemp's fixed 0600 would have to be widened by
// hand, and reading the umask means changing it, which races with every
// thread that creates a file meanwhile.
UniqueFd CreateBeside(const std::string& target, mode_t mode, std::string* temp) {
  // The temporary file must be in the target's own folder, because rename() cannot cross file
  // systems. For "/d/a.txt" the prefix is "/d/.a.txt.vxtmp-"; the leading dot hides the file from
  // ordinary listings.
  size_t slash = target.rfind('/');
  std::string prefix = FolderOf(target) + "/." +
                       target.substr(slash == std::string::npos ? 0 : slash + 1) + ".vxtmp-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix + UniqueSuffix();
    // O_EXCL refuses a name that exists, even as a symbolic link, so no other file is opened or
    // truncated by accident.
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.valid()) {
      *temp = std::move(path);
      return fd;
    }
    // Only a name clash can be cured by another suffix. Other errors, such as a missing folder or
    // a full disk, would repeat on every attempt.
    if (errno != EEXIST) break;
  }
  return UniqueFd();
}

// The end of a crash-safe replace, once `out` (at `temp`) holds the complete
// new contents (`written`): sync, close (some file systems report a failed
// write only there), rename over `target`, sync the folder. Any failure before
// the rename removes `temp` and leaves the target untouched. After the rename
// the target holds the new contents; a failed folder sync then only means
// that they might not survive a crash, which still counts as a failure.
bool InstallBeside(UniqueFd out, bool written, const std::string& temp, const std::string& target) {
  // The sync must come before the rename: otherwise a crash could leave the target's name on a
  // file whose data never reached the disk. Incomplete contents are not synced, as the file is
  // about to be removed.
  bool ok = written && fsync(out.get()) == 0;
  // Close() stands first in the expression so that it runs even when an earlier step failed.
  ok = out.Close() && ok;
  if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return SyncFolder(target);
}

// An open file on one descriptor, made by PosixFileSystem::Open, which has already checked for
// folders and the read-only attribute.
class PosixFile : public File {
 public:
  explicit PosixFile(UniqueFd fd) : fd_(std::move(fd)) {}

  // May return fewer bytes than asked for; 0 means the end of the file and -1 an error.
  // Interrupted calls are repeated and not reported.
  int64_t Read(void* buffer, size_t size) override {
    for (;;) {
      ssize_t n = read(fd_.get(), buffer, size);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }
  bool Write(const void* data, size_t size) override { return WriteAll(fd_.get(), data, size); }
  bool Seek(uint64_t offset) override {
    return lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
  }
  int64_t Size() override {
    struct stat st;
    return fstat(fd_.get(), &st) == 0 ? st.st_size : -1;
  }
  bool Sync() override { return fsync(fd_.get()) == 0; }

 private:
  UniqueFd fd_;
};

class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<File> Open(std::string_view path, OpenMode mode, FileErrorCause* cause) override {
    // The cause is optional for the caller, so it is written only when a place for it was given.
    auto fail = [&](FileErrorCause c) -> std::unique_ptr<File> {
      if (cause) *cause = c;
      return nullptr;
    };
    if (path.empty()) return fail(FileErrorCause::kBadPath);
    std::string native = posix::ResolvePath(path);
    struct stat st;
    bool exists = StatPath(native, &st);
    // open() with O_RDONLY would succeed on a folder, so this has to be refused before the call.
    if (exists && S_ISDIR(st.st_mode)) return fail(FileErrorCause::kAccessDenied);
    // Root may open a file of mode 0444 for writing, so the kernel's own check would not be
    // enough. It must also come before open(), since O_TRUNC empties the file at once.
    if (exists && mode != OpenMode::kRead && ModeReadOnly(st)) {
      return fail(FileErrorCause::kAccessDenied);
    }
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::kRead:
        flags |= O_RDONLY;
        break;
      case OpenMode::kWriteTruncate:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
      case OpenMode::kAppend:
        // With O_APPEND each write goes to the current end of the file, wherever Seek has put the
        // position.
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        break;
      case OpenMode::kReadWrite:
        // There is no O_CREAT here: kReadWrite needs an existing file and otherwise fails with
        // kFileNotFound.
        flags |= O_RDWR;
        break;
    }
    // The mode matters only when the call creates the file, and the umask is taken off it: with
    // 022, 0666 becomes 0644.
    UniqueFd fd(open(native.c_str(), flags, 0666));
    if (!fd.valid()) return fail(posix::CauseFromErrno(errno));
    if (cause) *cause = FileErrorCause::kNone;
    return std::make_unique<PosixFile>(std::move(fd));
  }

  // True for folders and other kinds of entries as well as for plain files.
  bool Exists(std::string_view path) override {
    struct stat st;
    return !path.empty() && StatPath(posix::ResolvePath(path), &st);
  }

  bool IsDirectory(std::string_view path) override {
    struct stat st;
    return !path.empty() && StatPath(posix::ResolvePath(path), &st) && S_ISDIR(st.st_mode);
  }

  // An empty file gives 0, while -1 stands for a folder, an empty path or a path that cannot be
  // examined.
  int64_t FileSize(std::string_view path) override {
    struct stat st;
    if (path.empty() || !StatPath(posix::ResolvePath(path), &st) || S_ISDIR(st.st_mode)) return -1;
    return st.st_size;
  }

  // Makes the last folder of the path only; it fails when the parent is missing or the name
  // already exists.
  bool CreateDirectory(std::string_view path) override {
    return !path.empty() && mkdir(posix::ResolvePath(path).c_str(), 0777) == 0;
  }

  // rmdir() removes only an empty folder.
  bool RemoveDirectory(std::string_view path) override {
    return !path.empty() && rmdir(posix::ResolvePath(path).c_str()) == 0;
  }

  // The copy is built in a temporary file and then renamed over the target, so a failed copy
  // leaves the old target whole, and a writable file can even be copied onto itself.
  bool CopyFile(std::string_view from, std::string_view to, bool fail_if_exists) override {
    if (from.empty() || to.empty()) return false;
    std::string source = posix::ResolvePath(from);
    std::string target = posix::ResolvePath(to);
    struct stat source_st, target_st;
    if (!StatPath(source, &source_st) || S_ISDIR(source_st.st_mode)) return false;
    if (StatPath(target, &target_st)) {
      if (fail_if_exists || S_ISDIR(target_st.st_mode) || ModeReadOnly(target_st)) return false;
    }
    UniqueFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return false;
    std::string temp;
    // Mode 0600 keeps the contents private while they are incomplete. The source's mode is put on
    // afterwards, so a read-only source yields a read-only copy, which a later CopyFile to the
    // same target will refuse to replace.
    UniqueFd out = CreateBeside(target, 0600, &temp);
    if (!out.valid()) return false;
    bool written =
        CopyContents(in.get(), out.get()) && fchmod(out.get(), source_st.st_mode & 07777) == 0;
    return InstallBeside(std::move(out), written, temp, target);
  }

  bool DeleteFile(std::string_view path) override {
    if (path.empty()) return false;
    std::string native = posix::ResolvePath(path);
    struct stat st;
    // lstat looks at the entry itself, as unlink() does. A symbolic link to a folder can therefore
    // be deleted, while a real folder is refused.
    if (lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // A link's own mode says nothing about protection, so the attribute is tested only on entries
    // that are not links.
    if (!S_ISLNK(st.st_mode) && ModeReadOnly(st)) return false;
    return unlink(native.c_str()) == 0;
  }

  // An existing, writable target is replaced. The read-only attribute of `from` does not prevent
  // the move, and a move to another file system fails, because rename() cannot do it.
  bool MoveFile(std::string_view from, std::string_view to) override {
    if (from.empty() || to.empty()) return false;
    std::string target = posix::ResolvePath(to);
    struct stat st;
    if (StatPath(target, &st) && !S_ISDIR(st.st_mode) && ModeReadOnly(st)) return false;
    if (rename(posix::ResolvePath(from).c_str(), target.c_str()) != 0) return false;
    // The file has already moved at this point, so false from here does not mean that it is still
    // at `from`.
    return SyncFolder(target);
  }

  bool SetAttributesNormal(std::string_view path) override {
    if (path.empty()) return false;
    std::string native = posix::ResolvePath(path);
    struct stat st;
    if (!StatPath(native, &st)) return false;
    // Masking with 07777 drops the file type bits. Only the owner's write bit is added, so 0444
    // becomes 0644, and group and others do not regain write access.
    return chmod(native.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
  }

  bool SetReadOnly(std::string_view path) override {
    if (path.empty()) return false;
    std::string native = posix::ResolvePath(path);
    struct stat st;
    if (!StatPath(native, &st)) return false;
    // Takes the write bit from everyone, so 0664 becomes 0444. ModeReadOnly looks at the owner's
    // bit alone.
    return chmod(native.c_str(), st.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  }

  bool IsReadOnly(std::string_view path) override {
    struct stat st;
    return !path.empty() && StatPath(posix::ResolvePath(path), &st) && ModeReadOnly(st);
  }

  // Lists the entries of one folder whose names match the last part of the pattern, in the order
  // readdir() gives them, which is not sorted. A folder that cannot be opened gives an empty list.
  std::vector<DirEntry> FindFiles(std::string_view pattern) override {
    std::vector<DirEntry> entries;
    std::string normal(pattern);
    for (char& c : normal) {
      if (c == '\\') c = '/';
    }
    size_t slash = normal.rfind('/');
    std::string folder = slash == std::string::npos ? "." : normal.substr(0, slash + 1);
    std::string wildcard = slash == std::string::npos ? normal : normal.substr(slash + 1);
    folder = posix::ResolvePath(folder);
    if (folder.empty()) folder = "/";
    UniqueDir dir(opendir(folder.c_str()));
    if (!dir) return entries;
    while (dirent* entry = readdir(dir.get())) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!posix::WildcardMatch(wildcard, name)) continue;
      DirEntry item;
      item.name = std::string(name);
      struct stat st;
      std::string full = folder + (folder.back() == '/' ? "" : "/") + item.name;
      // stat can fail for a dangling link or a file deleted since readdir(). The entry is still
      // listed, with only its name filled in.
      if (stat(full.c_str(), &st) == 0) {
        item.is_directory = S_ISDIR(st.st_mode);
        item.size = static_cast<uint64_t>(st.st_size);
      }
      entries.push_back(std::move(item));
    }
    return entries;
  }

  bool FreeDiskSpace(uint64_t* bytes) override {
    struct statvfs vfs;
    // Measures the file system of the current directory. f_bavail leaves out the blocks reserved
    // for root and counts units of f_frsize: 1000 blocks of 4096 bytes make 4096000.
    if (statvfs(".", &vfs) != 0) return false;
    *bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return true;
  }

  bool GetModuleFileName(std::string* path) override {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink() adds no terminator and cuts a long path without an error, so a result that fills
    // the whole buffer may be incomplete and is refused.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return false;
    path->assign(buffer, static_cast<size_t>(n));
    return true;
  }

  // Returns an empty string on failure, for example when the current folder has been removed.
  std::string CurrentDirectory() override {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
  }

  // The current directory belongs to the whole process, so this affects every thread, and it also
  // decides which file system FreeDiskSpace measures.
  bool SetCurrentDirectory(std::string_view path) override {
    return !path.empty() && chdir(posix::ResolvePath(path).c_str()) == 0;
  }

  // Because the new contents arrive by rename, another process that opens the path gets either the
  // old file or the complete new one. One that already has it open keeps reading the old contents.
  bool ReplaceFileContents(std::string_view path, std::string_view contents) override {
    if (path.empty()) return false;
    std::string target = posix::ResolvePath(path);
    struct stat st;
    bool exists = StatPath(target, &st);
    if (exists && (S_ISDIR(st.st_mode) || ModeReadOnly(st))) return false;
    // A new file gets the mode any new file would get; a replaced one keeps its own.
    std::string temp;
    // When replacing, 0600 hides the unfinished file until fchmod below restores the old mode,
    // which may be stricter than the default for new files.
    UniqueFd out = CreateBeside(target, exists ? 0600 : 0666, &temp);
    if (!out.valid()) return false;
    bool written = WriteAll(out.get(), contents.data(), contents.size()) &&
                   (!exists || fchmod(out.get(), st.st_mode & 07777) == 0);
    return InstallBeside(std::move(out), written, temp, target);
  }

  std::string NativePath(std::string_view path) override { return posix::ResolvePath(path); }
};

// The object has no fields, so one instance can serve all callers.
PosixFileSystem g_files;

}  // namespace
}  // namespace posix

}  // namespace vx::platform

namespace vx::platform::posix {

void InstallFiles() { FilesSlot().Exchange(&g_files); }

}  // namespace vx::platform::posix
