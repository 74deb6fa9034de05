// The staging folder of an extraction on Win32. What is not plain here is a
// reparse point (a symbolic link, a junction, a mount point) or a device;
// attributes are read without following a link, a link is removed as a link
// (RemoveDirectoryW removes a junction, not what it points at), and every
// move is a rename written through. The walk itself is
// platform/common/staging_walk.cc.
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/common/staging_walk.h"
#include "platform/staging.h"
#include "platform/win32/paths.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/utf16.h"

namespace vx::platform::win32 {
namespace {

using common::EntryKind;

DWORD AttributesOf(const std::wstring& path) {
  return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
}

// Extracted files may carry the archive's read-only attribute: it must not
// keep them from being flushed, replaced or removed, nor keep a file of the
// folder from being replaced (its attributes are set to normal first).
bool ClearReadOnly(const std::wstring& path) {
  DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (!(attributes & FILE_ATTRIBUTE_READONLY) ||
          SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY));
}

class Win32StagingDisk : public common::StagingDisk {
 public:
  EntryKind KindOf(const std::string& path) override {
    DWORD attributes = AttributesOf(WidePath(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                 ? EntryKind::kMissing
                 : EntryKind::kUnreadable;
    }
    if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
      return EntryKind::kOther;
    }
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? EntryKind::kFolder : EntryKind::kFile;
  }

  bool ListNames(const std::string& folder, std::vector<std::string>* names) override {
    names->clear();
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((WidePath(folder) + L"\\*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
      std::wstring_view name = data.cFileName;
      if (name != L"." && name != L"..") names->push_back(ToUtf8(name));
    } while (FindNextFileW(find, &data));
    bool ok = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(find);
    std::sort(names->begin(), names->end());
    return ok;
  }

  bool MakeFolder(const std::string& path, bool only_owner, bool* created) override {
    // The folder's access list is inherited either way: on Windows a user's
    // temporary and game folders already keep other users out.
    (void)only_owner;
    std::wstring wide = WidePath(path);
    if (!wide.empty() && CreateDirectoryW(wide.c_str(), nullptr)) {
      if (created) *created = true;
      return true;
    }
    return created && GetLastError() == ERROR_ALREADY_EXISTS;
  }

  bool MoveNew(const std::string& from, const std::string& to) override {
    return MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH);
  }

  bool ReplaceFile(const std::string& from, const std::string& to) override {
    std::wstring source = WidePath(from), target = WidePath(to);
    DWORD attributes = AttributesOf(source);
    if (!ClearReadOnly(source)) return false;
    HANDLE handle = CreateFileW(source.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool flushed = handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(source.c_str(), attributes);
    return flushed && ClearReadOnly(target) &&
           MoveFileExW(source.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }

  bool RemoveEntry(const std::string& path, EntryKind kind) override {
    std::wstring wide = WidePath(path);
    DWORD attributes = AttributesOf(wide);
    ClearReadOnly(wide);
    // A link to a folder is a folder entry of its own, removed as one.
    bool folder = kind == EntryKind::kFolder || (attributes != INVALID_FILE_ATTRIBUTES &&
                                                 (attributes & FILE_ATTRIBUTE_DIRECTORY));
    return folder ? RemoveDirectoryW(wide.c_str()) != 0 : DeleteFileW(wide.c_str()) != 0;
  }
};

Win32StagingDisk g_disk;
common::WalkedStaging g_staging(g_disk);

}  // namespace

void InstallStaging() { StagingSlot().Exchange(&g_staging); }

}  // namespace vx::platform::win32
