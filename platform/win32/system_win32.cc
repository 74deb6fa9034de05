// Processes, threads, named mutexes, time and the environment on Win32.
//
// Named mutexes are the system's own (CreateMutexW), in the session's
// namespace as the game and its toolset create theirs, so that each side
// sees the other's. The lock-folder setting of the POSIX emulation means
// nothing here and is not read; nor is the runner of Windows programs: the
// system starts them itself.

#include "platform/win32/windows_api.h"
// After windows.h: the shell headers need its types.
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/system.h"
#include "platform/win32/child_process.h"
#include "platform/win32/paths.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/utf16.h"

namespace vx::platform::win32 {
namespace {

class Win32Mutex : public NamedMutex {
 public:
  Win32Mutex(HANDLE handle, bool owned) : handle_(handle), owned_(owned) {}
  ~Win32Mutex() override {
    Release();
    CloseHandle(handle_);
  }
  Win32Mutex(const Win32Mutex&) = delete;
  Win32Mutex& operator=(const Win32Mutex&) = delete;

  // Only the owning thread can release a mutex; from another thread this
  // fails, and the system releases it when that thread or the process ends.
  bool Release() override {
    if (!owned_) return false;
    owned_ = false;
    return ReleaseMutex(handle_) != 0;
  }
  bool Owned() const override { return owned_; }

 private:
  HANDLE handle_;
  bool owned_;
};

// Ctrl+C, Ctrl+Break and the console window's closing as close requests. The
// system calls the handler on a thread of its own for each event; the handler
// passes the request on and tells the system that it was handled, so that
// Ctrl+C does not end the process at once. (A closing console ends it anyway
// once the handler returns.)
class ConsoleCloseWatch : public CloseWatch {
 public:
  static std::unique_ptr<CloseWatch> Start(std::function<void()> on_close) {
    std::lock_guard<std::mutex> lock(mu_);
    if (on_close_ || !on_close) return nullptr;
    if (!SetConsoleCtrlHandler(OnEvent, TRUE)) return nullptr;
    on_close_ = std::move(on_close);
    return std::unique_ptr<CloseWatch>(new ConsoleCloseWatch);
  }
  ~ConsoleCloseWatch() override {
    SetConsoleCtrlHandler(OnEvent, FALSE);
    std::lock_guard<std::mutex> lock(mu_);
    on_close_ = nullptr;
  }

 private:
  ConsoleCloseWatch() = default;
  static BOOL WINAPI OnEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
      return FALSE;
    }
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(mu_);
      call = on_close_;
    }
    if (!call) return FALSE;
    call();
    return TRUE;
  }
  static inline std::mutex mu_;
  static inline std::function<void()> on_close_;
};

// The other processes whose program file is `program` (a whole path), opened
// to be waited for.
std::vector<HANDLE> ProcessesRunning(const std::wstring& program) {
  std::vector<HANDLE> running;
  const std::wstring name = program.substr(program.find_last_of(L'\\') + 1);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return running;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    const std::wstring_view exe = entry.szExeFile;
    const std::wstring_view exe_name = exe.substr(exe.find_last_of(L'\\') + 1);
    if (entry.th32ProcessID == GetCurrentProcessId() ||
        CompareStringOrdinal(exe_name.data(), static_cast<int>(exe_name.size()), name.data(),
                             static_cast<int>(name.size()), TRUE) != CSTR_EQUAL) {
      continue;
    }
    HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (!process) continue;
    wchar_t image[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    if (QueryFullProcessImageNameW(process, 0, image, &size) &&
        CompareStringOrdinal(image, static_cast<int>(size), program.data(),
                             static_cast<int>(program.size()), TRUE) == CSTR_EQUAL) {
      running.push_back(process);
    } else {
      CloseHandle(process);
    }
  }
  CloseHandle(snapshot);
  return running;
}

bool IsFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class Win32System : public System {
 public:
  bool StartSockets() override {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }

  MutexCreation CreateNamedMutex(std::string_view name, bool initial_owner) override {
    MutexCreation result;
    std::wstring wide;
    if (name.empty() || !ToUtf16Exact(name, &wide)) return result;
    HANDLE handle = CreateMutexW(nullptr, initial_owner, wide.c_str());
    DWORD error = GetLastError();
    if (!handle && error == ERROR_ACCESS_DENIED) {
      // Created by another user or an elevated process with a narrower
      // access list: it exists, and waiting on it is all this one may do.
      result.already_existed = true;
      handle = OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
      if (handle) result.handle = std::make_unique<Win32Mutex>(handle, false);
      return result;
    }
    if (!handle) return result;
    // An existing mutex ignores the request for ownership.
    result.already_existed = error == ERROR_ALREADY_EXISTS;
    result.handle = std::make_unique<Win32Mutex>(handle, initial_owner && !result.already_existed);
    return result;
  }

  // In place: the program is created here and the caller ends the updater
  // (the Windows loader cannot replace a running process's image).
  bool StartProcess(const ProcessStart& start) override {
    ChildStart child;
    child.program = FullPath(WidePath(start.program));
    if (child.program.empty() || !IsFile(child.program)) return false;
    std::vector<std::string> argv = start.argv;
    if (argv.empty()) argv.push_back(ToUtf8(child.program));
    if (!BuildCommandLine(argv, &child.command_line)) return false;
    if (start.mode == StartMode::kDetached) {
      child.flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
    } else {
      // A separate or replacing program writes where the updater writes.
      child.std_input = GetStdHandle(STD_INPUT_HANDLE);
      child.std_output = GetStdHandle(STD_OUTPUT_HANDLE);
      child.std_error = GetStdHandle(STD_ERROR_HANDLE);
    }
    if (start.mode == StartMode::kInPlace) fflush(nullptr);
    PROCESS_INFORMATION info;
    if (!StartChild(child, &info)) return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
  }

  [[noreturn]] void ExitProcessNow(int code) override {
    fflush(nullptr);
    ExitProcess(static_cast<UINT>(code));
  }

  // A process's threads (and so its mutexes) end before its program file is
  // let go; the process handle is signalled only once it is.
  bool WaitForProgramToEnd(std::string_view path, uint32_t milliseconds) override {
    const std::wstring program = FullPath(WidePath(path));
    if (program.empty()) return true;
    const uint64_t end = GetTickCount64() + milliseconds;
    for (;;) {
      const std::vector<HANDLE> running = ProcessesRunning(program);
      const bool late = GetTickCount64() >= end;
      for (HANDLE process : running) {
        const uint64_t now = GetTickCount64();
        if (now < end) WaitForSingleObject(process, static_cast<DWORD>(end - now));
        CloseHandle(process);
      }
      if (running.empty()) return true;
      if (late) return false;
    }
  }

  bool StartThread(std::function<void()> body, bool high_priority) override {
    try {
      std::thread([body = std::move(body), high_priority] {
        // The highest priority of the normal class, as the session's worker asks.
        if (high_priority) SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
        body();
      }).detach();
      return true;
    } catch (...) {
      return false;
    }
  }

  void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }

  uint64_t MonotonicMillis() override { return GetTickCount64(); }

  bool GetEnv(std::string_view name, std::string* value) override {
    std::wstring wide;
    if (name.empty() || !ToUtf16Exact(name, &wide)) return false;
    SetLastError(ERROR_SUCCESS);
    DWORD needed = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (needed == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
      value->clear();  // set, and empty
      return true;
    }
    std::wstring buffer(needed, L'\0');
    DWORD got = GetEnvironmentVariableW(wide.c_str(), buffer.data(), needed);
    if (got >= needed) return false;
    buffer.resize(got);
    *value = ToUtf8(buffer);
    return true;
  }

  bool SetProcessEnv(std::string_view name, std::string_view value) override {
    std::wstring wide_name, wide_value;
    return !name.empty() && ToUtf16Exact(name, &wide_name) && ToUtf16Exact(value, &wide_value) &&
           SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
  }

  std::unique_ptr<CloseWatch> WatchCloseRequests(std::function<void()> on_close) override {
    return ConsoleCloseWatch::Start(std::move(on_close));
  }

  std::string DocumentsFolder() override {
    wchar_t path[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                         path) != S_OK) {
      return {};
    }
    std::string folder = ToUtf8(path);
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
  }

  bool HostName(std::string* name) override {
    wchar_t buffer[256] = {};
    DWORD size = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, buffer, &size)) return false;
    *name = ToUtf8(std::wstring_view(buffer, size));
    return true;
  }

  bool IsTerminal(int stream) override {
    static const DWORD kIds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    if (stream < 0 || stream > 2) return false;
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(kIds[stream]), &mode) != 0;
  }
};

Win32System g_system;

class AsyncKeyboard : public Keyboard {
 public:
  bool ShiftHeld() override { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }
  bool CtrlHeld() override { return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0; }
};

AsyncKeyboard g_keyboard;

}  // namespace

void InstallSys() { SysSlot().Exchange(&g_system); }
void InstallKeyboard() { KeysSlot().Exchange(&g_keyboard); }

}  // namespace vx::platform::win32
