// The staging folder of an extraction on Win32. What is not plain here is a
// reparse point (a symbolic link, a junction, a mount point) or a device;
// attributes are read without following a link, a link is removed as a link
// (RemoveDirectoryW removes a junction, not what it points at), and every
// move is a rename written through. Folders are read whole and closed before
// their sub-folders are visited.
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/staging.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/wide.h"

namespace vx::platform::win32 {
namespace {

constexpr DWORD kMissing = INVALID_FILE_ATTRIBUTES;

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  return folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

std::string Inner(const std::string& relative, const std::wstring& name) {
  return relative.empty() ? Utf8(name) : relative + "/" + Utf8(name);
}

bool IsPlain(DWORD attributes) {
  return !(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

bool IsMissingError(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The names in a folder, "." and ".." left out, in name order; false when
// the folder cannot be read.
bool ListNames(const std::wstring& folder, std::vector<std::wstring>* names) {
  names->clear();
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(Join(folder, L"*").c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") names->emplace_back(name);
  } while (FindNextFileW(find, &data));
  bool ok = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find);
  std::sort(names->begin(), names->end());
  return ok;
}

// Extracted files may carry the archive's read-only attribute: it must not
// keep them from being flushed, replaced or removed.
bool ClearReadOnly(const std::wstring& path, DWORD attributes) {
  return !(attributes & FILE_ATTRIBUTE_READONLY) ||
         SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

bool RemoveTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == kMissing) return IsMissingError(GetLastError());
  ClearReadOnly(path, attributes);
  if (!IsFolder(attributes)) return DeleteFileW(path.c_str()) != 0;
  // A link to a folder goes as a link; only a real folder is emptied first.
  if (IsPlain(attributes)) {
    std::vector<std::wstring> names;
    if (!ListNames(path, &names)) return false;
    bool ok = true;
    for (const std::wstring& name : names) ok = RemoveTree(Join(path, name)) && ok;
    if (!ok) return false;
  }
  return RemoveDirectoryW(path.c_str()) != 0;
}

StagingResult FindNonPlain(const std::wstring& folder, const std::string& relative,
                           std::string* offending) {
  std::vector<std::wstring> names;
  if (!ListNames(folder, &names)) {
    *offending = relative;
    return StagingResult::kFailed;
  }
  for (const std::wstring& name : names) {
    std::wstring path = Join(folder, name);
    std::string inner = Inner(relative, name);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == kMissing) {
      *offending = inner;
      return StagingResult::kFailed;
    }
    if (!IsPlain(attributes)) {
      *offending = inner;
      return StagingResult::kNotPlain;
    }
    if (IsFolder(attributes)) {
      StagingResult result = FindNonPlain(path, inner, offending);
      if (result != StagingResult::kOk) return result;
    }
  }
  return StagingResult::kOk;
}

// Flushes a staged file's contents before it replaces another.
bool FlushFile(const std::wstring& path, DWORD attributes) {
  if (!ClearReadOnly(path, attributes)) return false;
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes);
  return ok;
}

// One walk for both passes: the first only looks (`move` false) and stops at
// the first entry that forbids the move; the second moves.
class Mover {
 public:
  Mover(bool replace_files, bool move, std::string* offending)
      : replace_files_(replace_files), move_(move), offending_(offending) {}

  StagingResult Level(const std::wstring& staged, const std::wstring& target,
                      const std::string& relative) {
    std::vector<std::wstring> names;
    if (!ListNames(staged, &names)) return Fail(relative, StagingResult::kFailed);
    for (const std::wstring& name : names) {
      std::wstring from = Join(staged, name);
      std::wstring to = Join(target, name);
      std::string inner = Inner(relative, name);
      DWORD source = GetFileAttributesW(from.c_str());
      if (source == kMissing) return Fail(inner, StagingResult::kFailed);
      if (!IsPlain(source)) return Fail(inner, StagingResult::kNotPlain);
      DWORD existing = GetFileAttributesW(to.c_str());
      if (existing == kMissing) {
        if (!IsMissingError(GetLastError())) return Fail(inner, StagingResult::kFailed);
        if (move_ && !MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
          return Fail(inner, StagingResult::kFailed);
        }
        continue;
      }
      if (!IsPlain(existing)) return Fail(inner, StagingResult::kNotPlainInFolder);
      if (IsFolder(source) != IsFolder(existing)) return Fail(inner, StagingResult::kConflict);
      if (IsFolder(source)) {
        StagingResult result = Level(from, to, inner);
        if (result != StagingResult::kOk) return result;
      } else if (move_ && replace_files_) {
        // The file it replaces has its attributes set to normal first.
        if (!FlushFile(from, source) || !ClearReadOnly(to, existing) ||
            !MoveFileExW(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
          return Fail(inner, StagingResult::kFailed);
        }
      }
    }
    return StagingResult::kOk;
  }

 private:
  StagingResult Fail(const std::string& relative, StagingResult result) {
    *offending_ = relative;
    return result;
  }
  bool replace_files_;
  bool move_;
  std::string* offending_;
};

class Win32Staging : public ExtractionStaging {
 public:
  bool Prepare(std::string_view folder, std::string_view staging, bool* created_folder) override {
    *created_folder = false;
    std::wstring wide_folder = WidePath(Files().NativePath(folder));
    if (!wide_folder.empty()) {
      if (CreateDirectoryW(wide_folder.c_str(), nullptr)) {
        *created_folder = true;
      } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
        return false;
      }
    }
    std::wstring wide = WidePath(Files().NativePath(staging));
    return !wide.empty() && RemoveTree(wide) && CreateDirectoryW(wide.c_str(), nullptr);
  }

  StagingResult Check(std::string_view staging, std::string* offending) override {
    return FindNonPlain(WidePath(Files().NativePath(staging)), "", offending);
  }

  StagingResult MoveInto(std::string_view staging, std::string_view folder, bool replace_files,
                         std::string* offending) override {
    std::wstring from = WidePath(Files().NativePath(staging));
    // Without a folder, the extraction goes to the current one.
    std::wstring to = folder.empty() ? std::wstring(L".") : WidePath(Files().NativePath(folder));
    StagingResult result = Mover(replace_files, false, offending).Level(from, to, "");
    if (result != StagingResult::kOk) return result;
    return Mover(replace_files, true, offending).Level(from, to, "");
  }

  bool Remove(std::string_view path) override {
    std::wstring wide = WidePath(Files().NativePath(path));
    return !wide.empty() && RemoveTree(wide);
  }
};

Win32Staging g_staging;

}  // namespace

void InstallStaging() { StagingSlot().Exchange(&g_staging); }

}  // namespace vx::platform::win32
