// The disk of an apply on Windows. Names are UTF-8 here and UTF-16 below; every path
// goes to the system in its long form ("\\?\C:\..."), so that the names of a patch are
// taken literally: no length limit of 260, and "nul" or "con" is a file, not a device.
//
// A handle is a number of this file's table. A file's entry holds its system handle; a
// folder's holds only its path, since Windows renames and removes by path, and an open
// handle to a folder would keep a removed one in the way (delete pending) until closed.
// Every file is opened sharing reading, writing and deletion, so that the apply never
// stands in its own way.
//
// Durability: a new file is flushed with FlushFileBuffers, and each rename is made with
// MOVEFILE_WRITE_THROUGH, which returns once the rename is on disk. Windows has no call
// that flushes a folder's entries (FlushFileBuffers takes files and, for administrators,
// volumes): NTFS records the entries of a folder (creates and renames) in its own log,
// which a file's flush writes out up to that file's changes. Sync of a folder therefore
// has nothing left to do.
#include <windows.h>

#include <cerrno>
#include <deque>
#include <mutex>

#include "text_win32.h"
#include "vxpatch/disk.h"

namespace vxpatch {

namespace {

// Not in every SDK's headers.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// The one place where a Windows error becomes the errno value we return.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DELETE_PENDING:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    // Another program holds the file without sharing what we asked for.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kErrorDiskQuotaExceeded:
      return ENOSPC;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EIO;
  }
}

int LastErrno() {
  const int error = ErrnoOf(GetLastError());
  return error ? error : EIO;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A symbolic link or a junction: a reparse point that names another file. Others (the
// system's compressed or deduplicated files) are the files themselves.
bool IsLink(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag);
}

FileInfo InfoOf(DWORD attributes, uint64_t size, DWORD tag) {
  FileInfo info;
  if (IsLink(attributes, tag)) {
    info.kind = Kind::kLink;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.kind = Kind::kFolder;
  } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
    info.kind = Kind::kOther;
  } else {
    info.kind = Kind::kFile;
  }
  info.size = info.kind == Kind::kFile ? size : 0;
  // Windows keeps no permission bits: read-only is the one that means something.
  info.mode = info.kind == Kind::kFolder               ? 0755
              : (attributes & FILE_ATTRIBUTE_READONLY) ? 0444
                                                       : 0644;
  return info;
}

// Attributes, size and reparse tag of the entry at `path` itself, never of what a link
// names.
int Lookup(const std::wstring& path, FileInfo* info) {
  WIN32_FIND_DATAW data;
  HANDLE find =
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return LastErrno();
  FindClose(find);
  const uint64_t size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  *info = InfoOf(data.dwFileAttributes, size, data.dwReserved0);
  return 0;
}

// The long form of a full path.
std::wstring LongPath(const std::wstring& full) {
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// A path the caller chose, relative to the current folder or not, in its long form.
int FullPath(const std::string& path, std::wstring* out) {
  std::wstring wide;
  if (path.empty() || !win32::Widen(path, CP_UTF8, &wide)) return ENOENT;
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return LastErrno();
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return LastErrno();
  full.resize(written);
  *out = LongPath(full);
  return 0;
}

// Clears the read-only attribute of a plain file, so that it can be replaced or removed;
// false when there was none to clear.
bool ClearReadOnly(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    return false;
  }
  const DWORD cleared = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  return SetFileAttributesW(path.c_str(), cleared ? cleared : FILE_ATTRIBUTE_NORMAL) != 0;
}

class Win32 : public Disk {
 public:
  int OpenFolder(const std::string& path, int* dir) override {
    std::wstring full;
    if (int error = FullPath(path, &full)) return error;
    while (full.size() > 4 && full.back() == L'\\') full.pop_back();
    // With its separator, so that a drive's root is the root and not the volume.
    const DWORD attributes = GetFileAttributesW((full + L"\\").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrno();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
    *dir = table_.Add({INVALID_HANDLE_VALUE, std::move(full), true, false});
    return 0;
  }

  int OpenFile(const std::string& path, int* fd) override {
    std::wstring full;
    if (int error = FullPath(path, &full)) return error;
    HANDLE handle = CreateFileW(full.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastErrno();
    *fd = table_.Add({handle, std::move(full), false, false});
    return 0;
  }

  int OpenAt(int dir, const std::string& name, OpenMode mode, int* fd) override {
    std::wstring path;
    if (int error = Child(dir, name, mode == OpenMode::kCreate, &path)) return error;
    switch (mode) {
      case OpenMode::kRead:
        return OpenRegular(std::move(path), GENERIC_READ, false, fd);
      case OpenMode::kAppend:
        return OpenRegular(std::move(path), GENERIC_READ | GENERIC_WRITE, true, fd);
      case OpenMode::kCreate: {
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return LastErrno();
        *fd = table_.Add({handle, std::move(path), false, false});
        return 0;
      }
      case OpenMode::kFolder: {
        FileInfo info;
        if (int error = Lookup(path, &info)) return error;
        if (info.kind == Kind::kLink) return ELOOP;
        if (info.kind != Kind::kFolder) return ENOTDIR;
        *fd = table_.Add({INVALID_HANDLE_VALUE, std::move(path), true, false});
        return 0;
      }
    }
    return EINVAL;
  }

  int InfoAt(int dir, const std::string& name, FileInfo* info) override {
    std::wstring path;
    if (int error = Child(dir, name, false, &path)) return error;
    return Lookup(path, info);
  }

  int Info(int fd, FileInfo* info) override {
    const Slot* slot = table_.Find(fd);
    if (!slot) return EBADF;
    if (slot->folder) {
      WIN32_FILE_ATTRIBUTE_DATA data;
      if (!GetFileAttributesExW((slot->path + L"\\").c_str(), GetFileExInfoStandard, &data)) {
        return LastErrno();
      }
      *info = InfoOf(data.dwFileAttributes, 0, 0);
      return 0;
    }
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(slot->handle, &data)) return LastErrno();
    // Opened through a link only by OpenFile, which may follow one: what it reads is
    // the file.
    *info = InfoOf(data.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_REPARSE_POINT},
                   (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow, 0);
    return 0;
  }

  int ListFolder(int dir, std::vector<std::string>* names) override {
    const Slot* slot = table_.Find(dir);
    if (!slot || !slot->folder) return EBADF;
    names->clear();
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((slot->path + L"\\*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
      return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastErrno();
    }
    do {
      const std::wstring_view wide = data.cFileName;
      std::string name;
      // A name that is not valid UTF-16 cannot be one a patch names.
      if (wide != L"." && wide != L".." && win32::ToUtf8(wide, &name)) {
        names->push_back(std::move(name));
      }
    } while (FindNextFileW(find, &data));
    const DWORD error = GetLastError();
    FindClose(find);
    return error == ERROR_NO_MORE_FILES ? 0 : ErrnoOf(error);
  }

  int ReadAt(int fd, uint64_t offset, void* buffer, size_t size) override {
    const Slot* slot = table_.Find(fd);
    if (!slot || slot->folder) return EBADF;
    auto* out = static_cast<char*>(buffer);
    while (size) {
      // A positioned read: the handle's own position is of no concern to anyone.
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const DWORD want = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
      DWORD got = 0;
      if (!ReadFile(slot->handle, out, want, &got, &at)) {
        return GetLastError() == ERROR_HANDLE_EOF ? EIO : LastErrno();
      }
      if (got == 0) return EIO;
      out += got;
      offset += got;
      size -= got;
    }
    return 0;
  }

  int Write(int fd, const void* data, size_t size) override {
    const Slot* slot = table_.Find(fd);
    if (!slot || slot->folder) return EBADF;
    if (slot->append && !SetFilePointerEx(slot->handle, LARGE_INTEGER{}, nullptr, FILE_END)) {
      return LastErrno();
    }
    const auto* in = static_cast<const char*>(data);
    while (size) {
      const DWORD n = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
      DWORD written = 0;
      if (!WriteFile(slot->handle, in, n, &written, nullptr)) return LastErrno();
      if (written == 0) return EIO;
      in += written;
      size -= written;
    }
    return 0;
  }

  // The system's lazy writer starts on its own.
  int StartWriteback(int) override { return 0; }

  // The read-only attribute stands for a mode without the owner's write bit.
  int SetMode(int fd, uint32_t mode) override {
    const Slot* slot = table_.Find(fd);
    if (!slot || slot->folder) return EBADF;
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(slot->handle, &data)) return LastErrno();
    DWORD attributes = data.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (!(mode & 0200)) attributes |= FILE_ATTRIBUTE_READONLY;
    if (attributes == data.dwFileAttributes) return 0;
    FILE_BASIC_INFO basic{};  // times of zero stay as they are
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(slot->handle, FileBasicInfo, &basic, sizeof basic)) {
      return LastErrno();
    }
    return 0;
  }

  int Sync(int fd) override {
    const Slot* slot = table_.Find(fd);
    if (!slot) return EBADF;
    if (slot->folder) return 0;  // see the top of this file
    return FlushFileBuffers(slot->handle) ? 0 : LastErrno();
  }

  int Close(int fd) override {
    Slot slot;
    if (!table_.Remove(fd, &slot)) return EBADF;
    if (slot.handle == INVALID_HANDLE_VALUE) return 0;
    return CloseHandle(slot.handle) ? 0 : LastErrno();
  }

  int RenameAt(int from_dir, const std::string& from, int to_dir, const std::string& to) override {
    std::wstring source, target;
    if (int error = Child(from_dir, from, false, &source)) return error;
    if (int error = Child(to_dir, to, true, &target)) return error;
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(source.c_str(), target.c_str(), flags)) return 0;
    // A read-only file in the way is replaced all the same, as on POSIX.
    if (GetLastError() == ERROR_ACCESS_DENIED && ClearReadOnly(target) &&
        MoveFileExW(source.c_str(), target.c_str(), flags)) {
      return 0;
    }
    return LastErrno();
  }

  int UnlinkAt(int dir, const std::string& name) override {
    std::wstring path;
    if (int error = Child(dir, name, false, &path)) return error;
    if (DeleteFileW(path.c_str())) return 0;
    if (GetLastError() == ERROR_ACCESS_DENIED && ClearReadOnly(path) && DeleteFileW(path.c_str())) {
      return 0;
    }
    return LastErrno();
  }

  int MakeFolderAt(int dir, const std::string& name) override {
    std::wstring path;
    if (int error = Child(dir, name, true, &path)) return error;
    return CreateDirectoryW(path.c_str(), nullptr) ? 0 : LastErrno();
  }

  int RemoveFolderAt(int dir, const std::string& name) override {
    std::wstring path;
    if (int error = Child(dir, name, false, &path)) return error;
    return RemoveDirectoryW(path.c_str()) ? 0 : LastErrno();
  }

  int FreeSpace(int dir, uint64_t* bytes) override {
    const Slot* slot = table_.Find(dir);
    if (!slot || !slot->folder) return EBADF;
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW((slot->path + L"\\").c_str(), &available, nullptr, nullptr)) {
      return LastErrno();
    }
    *bytes = available.QuadPart;
    return 0;
  }

  // The file opened without sharing, so that a second apply's open fails; deleted when
  // the handle closes, which the system does also for a holder that dies.
  int Lock(int dir, const std::string& name, int* fd) override {
    std::wstring path;
    if (int error = Child(dir, name, true, &path)) return error;
    HANDLE handle = CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return GetLastError() == ERROR_SHARING_VIOLATION ? EWOULDBLOCK : LastErrno();
    }
    *fd = table_.Add({handle, std::move(path), false, false});
    return 0;
  }

  void Unlock(int, const std::string&, int fd) override { Close(fd); }

  // Renaming and removing need the right to delete, which the open fails to get while
  // another program holds the file without sharing deletion (or at all).
  int CheckMovable(int dir, const std::string& name) override {
    std::wstring path;
    if (Child(dir, name, false, &path) != 0) return 0;
    HANDLE handle = CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastErrno() == EBUSY ? EBUSY : 0;
    CloseHandle(handle);
    return 0;
  }

 private:
  static constexpr size_t kMaxTransfer = size_t{1} << 30;

  struct Slot {
    HANDLE handle = INVALID_HANDLE_VALUE;  // none for a folder
    std::wstring path;                     // long form, without a trailing separator
    bool folder = false;
    bool append = false;  // every write goes to the end
  };

  // Slots never move (a deque), so that a found slot can be read without the lock
  // while other threads open and close other handles.
  class Table {
   public:
    int Add(Slot slot) {
      std::lock_guard<std::mutex> lock(mutex_);
      int fd;
      if (!free_.empty()) {
        fd = free_.back();
        free_.pop_back();
      } else {
        fd = static_cast<int>(slots_.size());
        slots_.emplace_back();
        used_.push_back(false);
      }
      slots_[fd] = std::move(slot);
      used_[fd] = true;
      return fd;
    }
    const Slot* Find(int fd) {
      std::lock_guard<std::mutex> lock(mutex_);
      return fd >= 0 && static_cast<size_t>(fd) < slots_.size() && used_[fd] ? &slots_[fd]
                                                                             : nullptr;
    }
    bool Remove(int fd, Slot* slot) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (fd < 0 || static_cast<size_t>(fd) >= slots_.size() || !used_[fd]) return false;
      *slot = std::move(slots_[fd]);
      slots_[fd] = Slot();
      used_[fd] = false;
      free_.push_back(fd);
      return true;
    }

   private:
    std::mutex mutex_;
    std::deque<Slot> slots_;
    std::deque<bool> used_;
    std::vector<int> free_;
  };

  // The path of `name` in the folder `dir`. A name the system cannot hold (a separator,
  // a wildcard, a control character, not UTF-8) is EINVAL when it would be created,
  // else ENOENT: no such file can exist.
  int Child(int dir, const std::string& name, bool creating, std::wstring* path) {
    const Slot* slot = table_.Find(dir);
    if (!slot || !slot->folder) return EBADF;
    std::wstring wide;
    bool valid = !name.empty() && name != "." && name != ".." && win32::Widen(name, CP_UTF8, &wide);
    for (wchar_t c : wide) {
      if (c < 0x20 || wcschr(L"<>:\"/\\|?*", c)) valid = false;
    }
    if (!valid) return creating ? EINVAL : ENOENT;
    *path = slot->path + L"\\" + wide;
    return 0;
  }

  // Opens an existing regular file without following a link.
  int OpenRegular(std::wstring path, DWORD access, bool append, int* fd) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (DWORD flags : {DWORD{FILE_FLAG_OPEN_REPARSE_POINT}, DWORD{0}}) {
      handle = CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                           flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (handle == INVALID_HANDLE_VALUE) return LastErrno();
      BY_HANDLE_FILE_INFORMATION data;
      if (!GetFileInformationByHandle(handle, &data)) {
        const int error = LastErrno();
        CloseHandle(handle);
        return error;
      }
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || flags == 0) {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          CloseHandle(handle);
          return EISDIR;
        }
        break;
      }
      // A reparse point: a link is refused; any other is opened again as the file the
      // system makes of it (compressed, deduplicated).
      FILE_ATTRIBUTE_TAG_INFO tag{};
      const bool known =
          GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag);
      CloseHandle(handle);
      if (!known || IsLink(data.dwFileAttributes, tag.ReparseTag)) return ELOOP;
    }
    *fd = table_.Add({handle, std::move(path), false, append});
    return 0;
  }

  Table table_;
};

}  // namespace

Disk* SystemDisk() {
  static Win32 disk;
  return &disk;
}

}  // namespace vxpatch
