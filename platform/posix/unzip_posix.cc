// Info-ZIP's unzip as a child process: posix_spawn with an explicit argument
// vector and environment, standard input from /dev/null, and both output
// streams read through pipes until the program ends.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/common/unzip_common.h"
#include "platform/files.h"
#include "platform/posix/services_posix.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/unzip_posix.h"
#include "platform/posix/xdg.h"
#include "platform/system.h"

namespace vx::platform {
namespace {

constexpr char kDefaultSearchPath[] = "/usr/local/bin:/usr/bin:/bin";

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FindInSearchPath(const std::string& search_path, const std::string& name) {
  size_t start = 0;
  while (start <= search_path.size()) {
    size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    std::string folder = search_path.substr(start, end - start);
    // Only absolute folders: a relative entry would depend on the current folder.
    if (!folder.empty() && folder[0] == '/') {
      std::string candidate = folder + "/" + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env = {"LC_ALL=C.UTF-8"};
  // Extracted files get their times in local time, as on the user's system.
  std::string tz;
  if (Sys().GetEnv("TZ", &tz)) env.push_back("TZ=" + tz);
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads both pipes until both are closed. False on a read error.
bool Drain(int out_fd, int err_fd, const UnzipLineSink& sink) {
  common::UnzipLineReader out(UnzipStream::kOutput, sink, false);
  common::UnzipLineReader err(UnzipStream::kError, sink, false);
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  common::UnzipLineReader* readers[2] = {&out, &err};
  int open_count = 2;
  char buffer[8192];
  bool ok = true;
  while (open_count > 0) {
    int ready = poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        readers[i]->Add(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        if (n < 0) ok = false;
        readers[i]->Finish();
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  out.Finish();
  err.Finish();
  return ok;
}

class PosixUnzip : public UnzipProgram {
 public:
  explicit PosixUnzip(std::optional<std::string> search_path)
      : search_path_(std::move(search_path)) {}

  std::string ProgramPath() override {
    std::call_once(found_, [this] {
      std::string search;
      if (search_path_) {
        search = *search_path_;
      } else if (std::string path = posix::Env("PATH"); !path.empty()) {
        search = path;
      } else {
        search = kDefaultSearchPath;
      }
      program_ = FindInSearchPath(search, "unzip");
    });
    return program_;
  }

  int Run(const std::vector<std::string>& argv, const UnzipLineSink& sink) override {
    std::string program = ProgramPath();
    if (program.empty()) return kUnzipNotFound;
    std::vector<std::string> args = common::UnzipNativeArguments(argv);
    if (args.empty()) args.push_back("unzip");
    std::vector<std::string> env = ChildEnvironment();
    std::vector<char*> arg_pointers = Pointers(args);
    std::vector<char*> env_pointers = Pointers(env);

    posix::UniqueFd out_read, out_write, err_read, err_write;
    if (!posix::OpenPipe(&out_read, &out_write) || !posix::OpenPipe(&err_read, &err_write)) {
      return kUnzipNotStarted;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
    pid_t pid = -1;
    int spawn_error = posix_spawn(&pid, program.c_str(), &actions, nullptr, arg_pointers.data(),
                                  env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // Only the child may hold the writing ends, so that its exit ends the reads.
    out_write.reset();
    err_write.reset();
    if (spawn_error != 0) return kUnzipNotStarted;
    bool read_ok = Drain(out_read.get(), err_read.get(), sink);
    // Closed before the wait: after a failed read, a child still writing ends
    // on SIGPIPE instead of blocking on a full pipe.
    out_read.reset();
    err_read.reset();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return kUnzipNotStarted;
    }
    if (WIFSIGNALED(status)) return kUnzipSignalBase + WTERMSIG(status);
    if (!read_ok) return kUnzipNotStarted;
    return WIFEXITED(status) ? WEXITSTATUS(status) : kUnzipNotStarted;
  }

 private:
  std::optional<std::string> search_path_;
  std::once_flag found_;
  std::string program_;
};

PosixUnzip g_unzip(std::nullopt);

}  // namespace

namespace posix {
std::unique_ptr<UnzipProgram> NewUnzipProgram(std::string search_path) {
  return std::make_unique<PosixUnzip>(std::move(search_path));
}
}  // namespace posix

}  // namespace vx::platform

namespace vx::platform::posix {

void InstallUnzip() { UnzipSlot().Exchange(&g_unzip); }

}  // namespace vx::platform::posix
