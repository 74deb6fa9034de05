/*
 * Hands typed lines from a detached reader thread to callers that wait for them. Read cuts the
 * input into lines and queues them in the shared part; ReadLine starts that thread on its first
 * call, then waits for a line, the end of the input or an interrupt. One mutex guards all of it.
 */
#include "ui/console/console_input.h"

#include <thread>

#include "platform/terminal.h"

namespace vx::ui {

TerminalInput::TerminalInput() : shared_(new Shared) {}

// A started reader keeps using the shared part until the process ends.
TerminalInput::~TerminalInput() {
  if (!started_) delete shared_;
}

void TerminalInput::Read(Shared* shared) {
  std::string pending;
  char buffer[256];
  for (;;) {
    const int64_t n = platform::Term().ReadInput(buffer, sizeof buffer);
    std::lock_guard<std::mutex> lock(shared->mu);
    if (n <= 0) {
      shared->ended = true;
      shared->changed.notify_all();
      return;
    }
    pending.append(buffer, static_cast<size_t>(n));
    // One read may bring several lines or part of one: "yes\r\nn" queues "yes" and keeps "n" for
    // the next read.
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      shared->lines.push_back(std::move(line));
      pending.erase(0, end + 1);
    }
    shared->changed.notify_all();
  }
}

bool TerminalInput::ReadLine(std::string* line) {
  std::unique_lock<std::mutex> lock(shared_->mu);
  if (!started_) {
    started_ = true;
    std::thread(&TerminalInput::Read, shared_).detach();
  }
  // Compared with the count at the start of this wait, so an earlier interrupt does not end it.
  const unsigned interrupts = shared_->interrupts;
  shared_->changed.wait(lock, [&] {
    return !shared_->lines.empty() || shared_->ended || shared_->interrupts != interrupts;
  });
  // An interrupt wins over a waiting line, which stays queued. Lines left at the end of the input
  // are still handed out before false.
  if (shared_->interrupts != interrupts || shared_->lines.empty()) return false;
  *line = std::move(shared_->lines.front());
  shared_->lines.pop_front();
  return true;
}

void TerminalInput::Interrupt() {
  std::lock_guard<std::mutex> lock(shared_->mu);
  ++shared_->interrupts;
  shared_->changed.notify_all();
}

}  // namespace vx::ui
