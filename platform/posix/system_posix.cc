// Processes, threads, named mutexes and the environment on POSIX.
//
// A named mutex is two lock files in a per-user runtime folder
// ($VXUPDATE_LOCK_DIR, else $XDG_RUNTIME_DIR/vxupdate, else /tmp/vxupdate-<uid>):
// "<name>.handle" is held shared by every open handle, so a creator that cannot
// take it exclusively knows that the mutex already existed; "<name>.owner" is
// held exclusively by the owner; "<name>.gate" serialises creations. flock
// locks vanish with their process, so a dead holder releases them all.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/files.h"
#include "platform/posix/close_watch_posix.h"
#include "platform/posix/services_posix.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/windows_programs.h"
#include "platform/posix/xdg.h"
#include "platform/settings.h"
#include "platform/system.h"

namespace vx::platform {
namespace {

using posix::UniqueFd;

std::string LockFolder() {
  if (std::string dir = posix::Env(SettingDescription(Setting::kLockFolder).env_name);
      !dir.empty()) {
    return dir;
  }
  if (std::string runtime = posix::Env("XDG_RUNTIME_DIR"); !runtime.empty()) {
    return runtime + "/vxupdate";
  }
  return "/tmp/vxupdate-" + std::to_string(getuid());
}

// Mutex names are fixed texts of the game; anything but letters, digits, '-'
// and '_' is replaced so that a name can never leave the lock folder.
std::string SafeName(std::string_view name) {
  std::string safe;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_';
    safe.push_back(plain ? c : '_');
  }
  return safe.empty() ? std::string("_") : safe;
}

UniqueFd OpenLockFile(const std::string& path) {
  return UniqueFd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
}

int FlockRetry(int fd, int operation) {
  int rc;
  do {
    rc = flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

class FlockMutex : public NamedMutex {
 public:
  FlockMutex(UniqueFd handle_fd, UniqueFd owner_fd, bool owned)
      : handle_fd_(std::move(handle_fd)), owner_fd_(std::move(owner_fd)), owned_(owned) {}
  // Closing the lock files releases their locks.
  ~FlockMutex() override { Release(); }
  bool Release() override {
    if (!owned_) return false;
    owned_ = false;
    return FlockRetry(owner_fd_.get(), LOCK_UN) == 0;
  }
  bool Owned() const override { return owned_; }

 private:
  UniqueFd handle_fd_;
  UniqueFd owner_fd_;
  bool owned_;
};

// Reads the exec errno that a grandchild reports through the pipe; 0 when the
// pipe closed without data (exec succeeded).
int ReadExecError(int fd) {
  int error = 0;
  ssize_t n;
  do {
    n = read(fd, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

class PosixSystem : public System {
 public:
  bool StartSockets() override { return true; }

  MutexCreation CreateNamedMutex(std::string_view name, bool initial_owner) override {
    MutexCreation result;
    std::string folder = LockFolder();
    mkdir(folder.c_str(), 0700);
    std::string base = folder + "/" + SafeName(name);
    UniqueFd handle_fd = OpenLockFile(base + ".handle");
    if (!handle_fd.valid()) return result;
    UniqueFd owner_fd = OpenLockFile(base + ".owner");
    if (!owner_fd.valid()) return result;
    // Exclusive first: it fails exactly when another handle is open. The gate
    // keeps two creators from meeting while one converts its lock to shared
    // (flock converts by unlocking first); closing it opens the gate.
    UniqueFd gate_fd = OpenLockFile(base + ".gate");
    if (gate_fd.valid()) FlockRetry(gate_fd.get(), LOCK_EX);
    result.already_existed = FlockRetry(handle_fd.get(), LOCK_EX | LOCK_NB) != 0;
    FlockRetry(handle_fd.get(), LOCK_SH);
    gate_fd.reset();
    bool owned = false;
    if (initial_owner && !result.already_existed) {
      owned = FlockRetry(owner_fd.get(), LOCK_EX | LOCK_NB) == 0;
    }
    result.handle = std::make_unique<FlockMutex>(std::move(handle_fd), std::move(owner_fd), owned);
    return result;
  }

  bool StartProcess(const ProcessStart& start) override {
    std::string native = Files().NativePath(start.program);
    if (native.empty() || access(native.c_str(), F_OK) != 0) return false;
    // Bare names mean the current folder, never the search path.
    if (native[0] != '/') native = Files().CurrentDirectory() + "/" + native;
    std::vector<std::string> args;
    std::string file = native;
    if (posix::IsWindowsExecutable(native)) {
      if (start.windows_runner.empty()) return false;
      file = start.windows_runner;
      args.push_back(start.windows_runner);
      args.push_back(native);
      for (size_t i = 1; i < start.argv.size(); ++i) args.push_back(start.argv[i]);
    } else {
      args = start.argv;
      if (args.empty()) args.push_back(native);
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const bool search = file.find('/') == std::string::npos;

    if (start.mode == StartMode::kInPlace) {
      fflush(nullptr);
      if (search) {
        execvp(file.c_str(), argv.data());
      } else {
        execv(file.c_str(), argv.data());
      }
      return false;
    }

    // Separate and detached programs are started by a grandchild, so that none
    // is left as a zombie of the updater; the grandchild reports a failed exec
    // through a close-on-exec pipe.
    UniqueFd report_read, report_write;
    if (!posix::OpenPipe(&report_read, &report_write)) return false;
    const bool detached = start.mode == StartMode::kDetached;
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
      report_read.reset();
      if (detached) setsid();
      pid_t grandchild = fork();
      if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
      if (detached) {
        UniqueFd null_fd(open("/dev/null", O_RDWR));
        if (null_fd.valid()) {
          dup2(null_fd.get(), 0);
          dup2(null_fd.get(), 1);
          dup2(null_fd.get(), 2);
          // Opened as one of the three (one was closed): it stays as that one.
          if (null_fd.get() <= 2) null_fd.release();
        }
      }  // otherwise closed here, before the exec
      if (search) {
        execvp(file.c_str(), argv.data());
      } else {
        execv(file.c_str(), argv.data());
      }
      int error = errno;
      ssize_t ignored = write(report_write.get(), &error, sizeof error);
      (void)ignored;
      _exit(127);
    }
    // Only the grandchild's copy may keep the pipe open, so that its exec ends the read.
    report_write.reset();
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = ReadExecError(report_read.get());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && error == 0;
  }

  [[noreturn]] void ExitProcessNow(int code) override {
    fflush(nullptr);
    _exit(code);
  }

  // A running program's file is replaced by a rename, as any file is.
  bool WaitForProgramToEnd(std::string_view, uint32_t) override { return true; }

  bool StartThread(std::function<void()> body, bool high_priority) override {
    // An unprivileged process cannot raise a thread above the normal priority,
    // which is therefore the highest one it may give itself.
    (void)high_priority;
    try {
      std::thread(std::move(body)).detach();
      return true;
    } catch (...) {
      return false;
    }
  }

  void Sleep(uint32_t milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }

  uint64_t MonotonicMillis() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }

  bool GetEnv(std::string_view name, std::string* value) override {
    const char* text = getenv(std::string(name).c_str());
    if (!text) return false;
    *value = text;
    return true;
  }

  bool SetProcessEnv(std::string_view name, std::string_view value) override {
    return setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
  }

  std::unique_ptr<CloseWatch> WatchCloseRequests(std::function<void()> on_close) override {
    return posix::WatchSignals(std::move(on_close));
  }

  std::string DocumentsFolder() override {
    return posix::UserDir("XDG_DOCUMENTS_DIR", posix::Home() + "/Documents");
  }

  bool HostName(std::string* name) override {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return false;
    *name = buffer;
    return true;
  }

  bool IsTerminal(int stream) override { return stream >= 0 && stream <= 2 && isatty(stream); }
};

PosixSystem g_system;

}  // namespace

}  // namespace vx::platform

namespace vx::platform::posix {

void InstallSys() { SysSlot().Exchange(&g_system); }

}  // namespace vx::platform::posix
