// SIGINT (Ctrl+C) and SIGTERM as close requests of the console updater.
//
// The handler only writes the signal's number into a pipe; a thread of the
// console front end reads the pipe and calls `on_close` there, so that no
// work is ever done inside a signal handler. The pipe's ends are closed when
// the updater replaces itself (exec), and the old handlers come back when the
// object goes. One object at a time.
#pragma once

#include <functional>
#include <thread>

namespace vx::ui {

class CloseSignals {
 public:
  explicit CloseSignals(std::function<void()> on_close);
  ~CloseSignals();
  CloseSignals(const CloseSignals&) = delete;
  CloseSignals& operator=(const CloseSignals&) = delete;

 private:
  void Listen();
  std::function<void()> on_close_;
  std::thread listener_;
};

}  // namespace vx::ui
