// The file system on Win32, on the real thing: wide paths throughout, the
// read-only attribute checked here before a file is written, replaced or
// deleted (Wine running as root would not refuse it, so that the attribute
// means the same everywhere, as in the POSIX layer), and every replacement
// written beside its target, flushed, and renamed over it with
// MOVEFILE_WRITE_THROUGH, so that the target holds its old or its new
// contents whatever happens.
#include "platform/win32/windows_api.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "platform/win32/files_win32.h"
#include "platform/win32/paths.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_errors.h"

namespace vx::platform::win32 {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A single ReadFile or WriteFile moves at most this much.
constexpr size_t kMaxTransfer = 1u << 30;

bool Attributes(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA* data) {
  return !path.empty() && GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, data);
}

bool IsFolder(const WIN32_FILE_ATTRIBUTE_DATA& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsReadOnlyData(const WIN32_FILE_ATTRIBUTE_DATA& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool WriteAll(HANDLE handle, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
    DWORD written = 0;
    if (!WriteFile(handle, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

std::wstring UniqueSuffix() {
  static std::atomic<uint32_t> counter{0};
  wchar_t text[40];
  swprintf(text, 40, L"%08lx%08lx%04x", static_cast<unsigned long>(GetCurrentProcessId()),
           static_cast<unsigned long>(GetTickCount64() & 0xFFFFFFFFu),
           static_cast<unsigned>(counter.fetch_add(1) & 0xFFFF));
  return text;
}

class Win32File : public File {
 public:
  explicit Win32File(HANDLE handle) : handle_(handle) {}
  ~Win32File() override { CloseHandle(handle_); }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  int64_t Read(void* buffer, size_t size) override {
    DWORD chunk = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, chunk, &got, nullptr)) {
      return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return got;
  }
  bool Write(const void* data, size_t size) override { return WriteAll(handle_, data, size); }
  bool Seek(uint64_t offset) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return offset <= INT64_MAX && SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN);
  }
  int64_t Size() override {
    LARGE_INTEGER size;
    return GetFileSizeEx(handle_, &size) ? size.QuadPart : -1;
  }
  bool Sync() override { return FlushFileBuffers(handle_) != 0; }

  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_;
};

class Win32FileSystem : public FileSystem {
 public:
  std::unique_ptr<File> Open(std::string_view path, OpenMode mode, FileErrorCause* cause) override {
    auto fail = [&](FileErrorCause c) -> std::unique_ptr<File> {
      if (cause) *cause = c;
      return nullptr;
    };
    std::wstring wide = WidePath(path);
    if (wide.empty()) return fail(FileErrorCause::kBadPath);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (mode != OpenMode::kRead && Attributes(wide, &data) && IsReadOnlyData(data)) {
      return fail(FileErrorCause::kAccessDenied);
    }
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
      case OpenMode::kRead:
        break;
      case OpenMode::kWriteTruncate:
        // Truncated after the open rather than CREATE_ALWAYS, which would reset
        // the attributes of an existing file and refuse a hidden one.
        access = GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        break;
      case OpenMode::kAppend:
        // Without FILE_WRITE_DATA every write lands at the end, whoever else writes.
        access = FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE | READ_CONTROL;
        disposition = OPEN_ALWAYS;
        break;
      case OpenMode::kReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    }
    HANDLE handle = CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(CauseFromError(GetLastError()));
    if (mode == OpenMode::kWriteTruncate && !SetEndOfFile(handle)) {
      DWORD error = GetLastError();
      CloseHandle(handle);
      return fail(CauseFromError(error));
    }
    if (cause) *cause = FileErrorCause::kNone;
    return std::make_unique<Win32File>(handle);
  }

  bool Exists(std::string_view path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return Attributes(WidePath(path), &data);
  }

  bool IsDirectory(std::string_view path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return Attributes(WidePath(path), &data) && IsFolder(data);
  }

  int64_t FileSize(std::string_view path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Attributes(WidePath(path), &data) || IsFolder(data)) return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                data.nFileSizeLow);
  }

  bool CreateDirectory(std::string_view path) override {
    std::wstring wide = WidePath(path);
    return !wide.empty() && CreateDirectoryW(wide.c_str(), nullptr);
  }

  bool RemoveDirectory(std::string_view path) override {
    std::wstring wide = WidePath(path);
    return !wide.empty() && RemoveDirectoryW(wide.c_str());
  }

  bool CopyFile(std::string_view from, std::string_view to, bool fail_if_exists) override {
    std::wstring source = WidePath(from);
    std::wstring target = WidePath(to);
    WIN32_FILE_ATTRIBUTE_DATA source_data, target_data;
    if (!Attributes(source, &source_data) || IsFolder(source_data) || target.empty()) return false;
    if (Attributes(target, &target_data)) {
      if (fail_if_exists || IsFolder(target_data) || IsReadOnlyData(target_data)) return false;
    }
    HANDLE in = CreateFileW(source.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    std::wstring temp;
    HANDLE out = CreateBeside(target, &temp);
    if (out == INVALID_HANDLE_VALUE) {
      CloseHandle(in);
      return false;
    }
    bool written = true;
    std::vector<char> buffer(1 << 16);
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
        written = false;
        break;
      }
      if (got == 0) break;
      if (!WriteAll(out, buffer.data(), got)) {
        written = false;
        break;
      }
    }
    CloseHandle(in);
    // As CopyFileW does: the copy has the source's time and attributes.
    written = written && SetFileTime(out, nullptr, nullptr, &source_data.ftLastWriteTime);
    if (!InstallBeside(out, written, temp, target)) return false;
    SetFileAttributesW(target.c_str(), source_data.dwFileAttributes & ~FILE_ATTRIBUTE_DIRECTORY);
    return true;
  }

  bool DeleteFile(std::string_view path) override {
    std::wstring wide = WidePath(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Attributes(wide, &data) || IsReadOnlyData(data)) return false;
    return DeleteFileW(wide.c_str());
  }

  bool MoveFile(std::string_view from, std::string_view to) override {
    std::wstring source = WidePath(from);
    std::wstring target = WidePath(to);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (Attributes(target, &data) && !IsFolder(data) && IsReadOnlyData(data)) return false;
    return !source.empty() && !target.empty() &&
           MoveFileExW(source.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }

  bool SetAttributesNormal(std::string_view path) override {
    std::wstring wide = WidePath(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Attributes(wide, &data)) return false;
    // A folder keeps its other attributes; it has no "normal" of its own.
    DWORD normal =
        IsFolder(data) ? data.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    return SetFileAttributesW(wide.c_str(), normal);
  }

  bool SetReadOnly(std::string_view path) override {
    std::wstring wide = WidePath(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    return Attributes(wide, &data) &&
           SetFileAttributesW(wide.c_str(), (data.dwFileAttributes | FILE_ATTRIBUTE_READONLY) &
                                                ~FILE_ATTRIBUTE_NORMAL);
  }

  bool IsReadOnly(std::string_view path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return Attributes(WidePath(path), &data) && IsReadOnlyData(data);
  }

  std::vector<DirEntry> FindFiles(std::string_view pattern) override {
    std::vector<DirEntry> entries;
    std::wstring wide = WidePath(pattern);
    if (wide.empty()) return entries;
    WIN32_FIND_DATAW data;
    HANDLE find =
        FindFirstFileExW(wide.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
      std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      DirEntry entry;
      entry.name = ToUtf8(name);
      entry.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entry.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      entries.push_back(std::move(entry));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return entries;
  }

  bool FreeDiskSpace(uint64_t* bytes) override {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(nullptr, &available, nullptr, nullptr)) return false;
    *bytes = available.QuadPart;
    return true;
  }

  bool GetModuleFileName(std::string* path) override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      DWORD got = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (got == 0) return false;
      if (got < buffer.size()) {
        buffer.resize(got);
        *path = ToUtf8(buffer);
        return true;
      }
      if (buffer.size() >= 32768) return false;
      buffer.resize(buffer.size() * 2);
    }
  }

  std::string CurrentDirectory() override {
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return {};
    std::wstring buffer(needed, L'\0');
    DWORD got = GetCurrentDirectoryW(needed, buffer.data());
    if (got == 0 || got >= needed) return {};
    buffer.resize(got);
    return ToUtf8(buffer);
  }

  bool SetCurrentDirectory(std::string_view path) override {
    std::wstring wide = WidePath(path);
    return !wide.empty() && SetCurrentDirectoryW(wide.c_str());
  }

  bool ReplaceFileContents(std::string_view path, std::string_view contents) override {
    std::wstring target = WidePath(path);
    if (target.empty()) return false;
    WIN32_FILE_ATTRIBUTE_DATA data;
    const bool exists = Attributes(target, &data);
    if (exists && (IsFolder(data) || IsReadOnlyData(data))) return false;
    std::wstring temp;
    HANDLE out = CreateBeside(target, &temp);
    if (out == INVALID_HANDLE_VALUE) return false;
    bool written = WriteAll(out, contents.data(), contents.size());
    if (!InstallBeside(out, written, temp, target)) return false;
    // A replaced file keeps its attributes (hidden, system, archive).
    if (exists) SetFileAttributesW(target.c_str(), data.dwFileAttributes);
    return true;
  }

  std::string NativePath(std::string_view path) override { return NativePathOf(path); }

  // As NTFS compares names: ordinal, each character folded to upper case.
  bool SamePath(std::string_view a, std::string_view b) override {
    const std::wstring first = ToUtf16(NativePathOf(a));
    const std::wstring second = ToUtf16(NativePathOf(b));
    return CompareStringOrdinal(first.data(), static_cast<int>(first.size()), second.data(),
                                static_cast<int>(second.size()), TRUE) == CSTR_EQUAL;
  }
};

Win32FileSystem g_files;

}  // namespace

HANDLE HandleOf(File& file) {
  auto* ours = dynamic_cast<Win32File*>(&file);
  return ours ? ours->handle() : INVALID_HANDLE_VALUE;
}

HANDLE CreateBeside(const std::wstring& target, std::wstring* temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring path = target + L".vxtmp-" + UniqueSuffix();
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      *temp = std::move(path);
      return handle;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

bool InstallBeside(HANDLE out, bool written, const std::wstring& temp, const std::wstring& target) {
  bool ok = written && FlushFileBuffers(out);
  ok = CloseHandle(out) && ok;
  if (!ok || !MoveFileExW(temp.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

void InstallFiles() { FilesSlot().Exchange(&g_files); }

}  // namespace vx::platform::win32
