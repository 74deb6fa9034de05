// Log lines written by a thread of their own, so that whoever logs never
// waits for the output: a server whose standard output nobody reads goes on
// serving. The queue holds at most `capacity` lines; a line that finds it
// full is dropped and counted. The writer says how many were dropped, in a
// line of its own, as soon as it has caught up, and their total when the
// queue is closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vx::publish {

class LogQueue {
 public:
  // `write` receives one or more whole lines, each ending in "\n", from the
  // writer thread only; it may block for as long as the output does.
  LogQueue(size_t capacity, std::function<void(std::string_view)> write);
  ~LogQueue();  // Close(kCloseWait)
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // Queues a line (without its line end); never blocks on the output. Safe
  // from any thread; lines from one thread are written in order.
  void Push(std::string_view line);

  // Takes no more lines and waits up to `wait` for the writer to write what
  // is queued and the total dropped. False when it did not finish in time:
  // it is then left to finish on its own (or with the process).
  bool Close(std::chrono::milliseconds wait);
  static constexpr std::chrono::milliseconds kCloseWait{2000};

  uint64_t dropped() const;  // lines dropped so far

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vx::publish
