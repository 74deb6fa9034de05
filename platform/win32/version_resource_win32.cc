// File version resources through the system's version library. The file is
// named by its whole path: given a bare name, GetFileVersionInfoW would look
// for it on the library search path.
#include "platform/win32/windows_api.h"

#include <vector>

#include "platform/common/program_image.h"
#include "platform/version_resource.h"
#include "platform/win32/paths.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/utf16.h"

namespace vx::platform::win32 {
namespace {

constexpr DWORD kFixedSignature = 0xFEEF04BD;

bool LoadBlock(std::string_view file, std::vector<BYTE>* block) {
  std::wstring path = FullPath(WidePath(file));
  if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return false;
  block->assign(size, 0);
  return GetFileVersionInfoW(path.c_str(), 0, size, block->data());
}

// The value at `query` and its length (in bytes, or characters for texts).
bool Query(std::vector<BYTE>& block, const std::wstring& query, void** value, UINT* length) {
  return VerQueryValueW(block.data(), query.c_str(), value, length) && *value;
}

class Win32Versions : public VersionResources {
 public:
  bool QueryFixedVersion(std::string_view file, FixedFileVersion* out) override {
    std::vector<BYTE> block;
    void* value = nullptr;
    UINT length = 0;
    if (!LoadBlock(file, &block) || !Query(block, L"\\", &value, &length) ||
        length < sizeof(VS_FIXEDFILEINFO)) {
      return false;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    if (fixed->dwSignature != kFixedSignature) return false;
    out->file_version_ms = fixed->dwFileVersionMS;
    out->file_version_ls = fixed->dwFileVersionLS;
    out->product_version_ms = fixed->dwProductVersionMS;
    out->product_version_ls = fixed->dwProductVersionLS;
    return true;
  }

  bool QueryTranslation(std::string_view file, uint16_t* language, uint16_t* code_page) override {
    std::vector<BYTE> block;
    void* value = nullptr;
    UINT length = 0;
    if (!LoadBlock(file, &block) || !Query(block, L"\\VarFileInfo\\Translation", &value, &length) ||
        length < 2 * sizeof(WORD)) {
      return false;
    }
    const auto* pair = static_cast<const WORD*>(value);
    *language = pair[0];
    *code_page = pair[1];
    return true;
  }

  bool QueryString(std::string_view file, std::string_view path, std::string* value) override {
    std::vector<BYTE> block;
    std::wstring query;
    void* text = nullptr;
    UINT length = 0;
    if (!ToUtf16Exact(path, &query) || !LoadBlock(file, &block) ||
        !Query(block, query, &text, &length)) {
      return false;
    }
    // The length counts the terminating NUL when there is one.
    std::wstring_view wide(static_cast<const wchar_t*>(text), length);
    while (!wide.empty() && wide.back() == L'\0') wide.remove_suffix(1);
    *value = ToUtf8(wide);
    return true;
  }
  bool IsCompleteProgram(std::string_view file) override {
    return common::IsCompleteProgramFile(file);
  }
};

Win32Versions g_versions;

}  // namespace

void InstallVersions() { VersionsSlot().Exchange(&g_versions); }

}  // namespace vx::platform::win32
