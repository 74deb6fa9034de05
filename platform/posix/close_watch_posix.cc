#include "platform/posix/close_watch_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace vx::platform::posix {
namespace {

// The pipe's ends; the handler uses the write end only.
int g_pipe[2] = {-1, -1};
struct sigaction g_old_int, g_old_term;

constexpr char kStop = 0;

void OnSignal(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  ssize_t ignored = write(g_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

class SignalWatch : public CloseWatch {
 public:
  explicit SignalWatch(std::function<void()> on_close) : on_close_(std::move(on_close)) {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls: a signal must not make an unrelated read or write fail.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &g_old_int);
    sigaction(SIGTERM, &action, &g_old_term);
    listener_ = std::thread(&SignalWatch::Listen, this);
  }
  ~SignalWatch() override {
    sigaction(SIGINT, &g_old_int, nullptr);
    sigaction(SIGTERM, &g_old_term, nullptr);
    ssize_t ignored = write(g_pipe[1], &kStop, 1);
    (void)ignored;
    listener_.join();
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
  }

 private:
  void Listen() {
    for (;;) {
      char byte = kStop;
      ssize_t n = read(g_pipe[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == kStop) return;
      on_close_();
    }
  }

  std::function<void()> on_close_;
  std::thread listener_;
};

}  // namespace

std::unique_ptr<CloseWatch> WatchSignals(std::function<void()> on_close) {
  if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC) != 0) return nullptr;
  return std::make_unique<SignalWatch>(std::move(on_close));
}

}  // namespace vx::platform::posix
