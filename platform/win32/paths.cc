#include "platform/win32/paths.h"

#include "platform/win32/utf16.h"
#include "platform/win32/windows_api.h"

namespace vx::platform::win32 {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring WidePath(std::string_view path) {
  std::wstring wide;
  if (!ToUtf16Exact(path, &wide)) return {};
  std::wstring out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    if (!IsSeparator(wide[i])) {
      out.push_back(wide[i]);
      continue;
    }
    const bool unc_second = i == 1 && IsSeparator(wide[0]);
    if (unc_second || out.empty() || out.back() != L'\\') out.push_back(L'\\');
  }
  return out;
}

std::wstring FullPath(const std::wstring& path) {
  if (path.empty()) return {};
  DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  DWORD got = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return {};
  full.resize(got);
  return full;
}

std::wstring FolderOfPath(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L".";
  if (slash == 0 || (slash == 2 && path[1] == L':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string NativePathOf(std::string_view path) {
  std::wstring wide = WidePath(path);
  if (wide.empty()) return std::string(path);
  // The root ("C:\", "\\server\share\", "\") is kept as it is; each component
  // after it is looked up in its folder while the folders exist.
  size_t start = 0;
  if (wide.size() >= 2 && wide[0] == L'\\' && wide[1] == L'\\') {
    size_t server = wide.find(L'\\', 2);
    size_t share = server == std::wstring::npos ? server : wide.find(L'\\', server + 1);
    start = share == std::wstring::npos ? wide.size() : share + 1;
  } else if (wide.size() >= 2 && wide[1] == L':') {
    start = wide.size() > 2 && wide[2] == L'\\' ? 3 : 2;
  } else if (wide[0] == L'\\') {
    start = 1;
  }
  std::wstring resolved = wide.substr(0, start);
  bool exists = true;
  while (start < wide.size()) {
    size_t end = wide.find(L'\\', start);
    if (end == std::wstring::npos) end = wide.size();
    std::wstring component = wide.substr(start, end - start);
    start = end + 1;
    if (exists && component != L"." && component != L".." &&
        component.find_first_of(L"*?") == std::wstring::npos) {
      WIN32_FIND_DATAW data;
      HANDLE find = FindFirstFileExW((resolved + component).c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, 0);
      if (find == INVALID_HANDLE_VALUE) {
        exists = false;
      } else {
        FindClose(find);
        component = data.cFileName;
      }
    }
    resolved += component;
    if (end < wide.size()) resolved.push_back(L'\\');
  }
  for (wchar_t& c : resolved) {
    if (c == L'\\') c = L'/';
  }
  return ToUtf8(resolved);
}

}  // namespace vx::platform::win32
