// The shell on Win32: the special folders by their CSIDL numbers (which the
// ShellFolder values are), shell links through IShellLinkW and IPersistFile,
// and ShellExecuteW's "open". The runner of Windows programs, a setting of
// the POSIX emulation, means nothing here: a link starts its target itself.
#include "platform/win32/windows_api.h"
// windows.h first: the shell headers need its types.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/files.h"
#include "platform/shell.h"
#include "platform/win32/paths.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/utf16.h"

namespace vx::platform::win32 {
namespace {

// COM for the calling thread during one call; a thread that has it already
// keeps it as it is.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

template <class T>
class ComPtr {
 public:
  ~ComPtr() {
    if (p_) p_->Release();
  }
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// The scheme of a web or mail address ("http" of "http://..."), lower case;
// empty for a file path ("C:\\..." is a drive, not a scheme).
std::string SchemeOf(std::string_view target) {
  size_t colon = target.find(':');
  if (colon == std::string_view::npos || colon < 2) return {};
  std::string scheme;
  for (char c : target.substr(0, colon)) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.';
    if (!ok) return {};
    scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return scheme;
}

// "open" runs a program, a script or a link instead of showing it: the
// targets come from downloaded texts, so only documents and web pages are
// opened, as the POSIX opener does.
bool RunsAsProgram(const std::wstring& path) {
  size_t dot = path.find_last_of(L".\\/");
  if (dot == std::wstring::npos || path[dot] != L'.') return false;
  std::wstring extension = path.substr(dot) + L";";
  CharUpperW(extension.data());
  wchar_t pathext[1024] = {};
  DWORD got = GetEnvironmentVariableW(L"PATHEXT", pathext, 1024);
  std::wstring programs = got > 0 && got < 1024 ? pathext : L".COM;.EXE;.BAT;.CMD;.VBS;.JS;.WSF";
  programs += L";.LNK;.PIF;.SCR;.MSI;.CPL;.HTA;.PS1;.URL;.REG;.APPREF-MS;";
  CharUpperW(programs.data());
  return (L";" + programs).find(L";" + extension) != std::wstring::npos;
}

class Win32Shell : public ShellServices {
 public:
  bool SpecialFolderPath(ShellFolder folder, std::string* path) override {
    switch (folder) {
      case ShellFolder::kPrograms:
      case ShellFolder::kStartMenu:
      case ShellFolder::kDesktopDirectory:
      case ShellFolder::kCommonStartMenu:
      case ShellFolder::kCommonPrograms:
      case ShellFolder::kCommonDesktopDirectory:
        break;
      default:
        return false;
    }
    wchar_t buffer[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, static_cast<int>(folder) | CSIDL_FLAG_CREATE, nullptr,
                         SHGFP_TYPE_CURRENT, buffer) != S_OK) {
      return false;
    }
    std::string found = ToUtf8(buffer);
    while (found.size() > 3 && (found.back() == '\\' || found.back() == '/')) found.pop_back();
    *path = found;
    return !found.empty();
  }

  std::string_view ShortcutExtension() override { return ".lnk"; }

  bool SaveShortcut(std::string_view path, const ShellLink& link) override {
    std::wstring file = FullPath(WidePath(path));
    std::wstring target = FullPath(WidePath(link.target));
    std::wstring folder, description;
    if (file.empty() || target.empty() || !ToUtf16Exact(link.description, &description))
      return false;
    folder = link.working_folder.empty() ? FolderOfPath(target)
                                         : FullPath(WidePath(link.working_folder));
    if (folder.empty() || description.size() >= INFOTIPSIZE) return false;

    ComScope com;
    if (!com.usable()) return false;
    ComPtr<IShellLinkW> shell_link;
    ComPtr<IPersistFile> persist;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(shell_link.out()))) ||
        FAILED(shell_link->SetPath(target.c_str())) ||
        FAILED(shell_link->SetWorkingDirectory(folder.c_str())) ||
        (!description.empty() && FAILED(shell_link->SetDescription(description.c_str()))) ||
        FAILED(shell_link->QueryInterface(IID_IPersistFile,
                                          reinterpret_cast<void**>(persist.out())))) {
      return false;
    }
    // The file's own name is what the shell shows.
    return SUCCEEDED(persist->Save(file.c_str(), TRUE));
  }

  bool OpenDocument(std::string_view target) override {
    if (target.empty()) return false;
    const std::string scheme = SchemeOf(target);
    std::wstring wide;
    if (scheme.empty()) {
      wide = FullPath(WidePath(target));
      if (wide.empty() || RunsAsProgram(wide)) return false;
    } else if (scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto") {
      wide = ToUtf16(target);
    }
    if (wide.empty()) return false;
    ComScope com;  // the program that opens it may be a COM server
    HINSTANCE result =
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
  }
};

Win32Shell g_shell;

}  // namespace

void InstallShell() { ShellSlot().Exchange(&g_shell); }

}  // namespace vx::platform::win32
