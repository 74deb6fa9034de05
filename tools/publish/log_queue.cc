/*
 * Takes log lines from any thread and hands them to one writer thread, so a slow output does not
 * hold up the callers. Pushing appends to a bounded queue or counts a drop; the writer empties the
 * queue in batches and reports the drops. Closing lets the writer drain what is left, but waits
 * only for a limited time. One mutex guards the state both sides share, and it is released during
 * each write.
 */
#include "tools/publish/log_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vx::publish {

namespace {

std::string DroppedLine(uint64_t count, bool total) {
  return "log: " + std::to_string(count) + (count == 1 ? " line" : " lines") +
         (total ? " dropped in all\n" : " dropped; the output could not keep up\n");
}

}  // namespace

// Shared with the writer thread, which may outlive the queue (see Close).
struct LogQueue::State {
  std::mutex mu;
  std::condition_variable wake, finished;
  std::deque<std::string> lines;
  size_t capacity = 0;
  // The first counts drops not yet reported in the output and is reset with each batch; the second
  // only grows.
  uint64_t dropped_unsaid = 0, dropped_total = 0;
  bool closing = false, done = false;
  std::function<void(std::string_view)> write;
  std::thread writer;

  void Run() {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      wake.wait(lock, [&] { return closing || !lines.empty() || dropped_unsaid; });
      // Closing alone does not end the loop: waiting lines and unreported drops go out first.
      if (lines.empty() && !dropped_unsaid && closing) break;
      // Everything waiting goes out in one write.
      std::string text;
      for (const std::string& line : lines) text += line;
      lines.clear();
      // Lines are dropped only while the queue is full, so the notice belongs after the lines of
      // this batch.
      if (dropped_unsaid) text += DroppedLine(dropped_unsaid, false);
      dropped_unsaid = 0;
      lock.unlock();
      write(text);
      lock.lock();
    }
    uint64_t total = dropped_total;
    lock.unlock();
    if (total) write(DroppedLine(total, true));
    lock.lock();
    done = true;
    finished.notify_all();
  }
};

LogQueue::LogQueue(size_t capacity, std::function<void(std::string_view)> write)
    : state_(std::make_shared<State>()) {
  state_->capacity = capacity;
  state_->write = std::move(write);
  // The thread's own copy of the shared pointer keeps the state alive after a detach.
  state_->writer = std::thread([state = state_] { state->Run(); });
}

LogQueue::~LogQueue() { Close(kCloseWait); }

void LogQueue::Push(std::string_view line) {
  std::lock_guard<std::mutex> lock(state_->mu);
  if (state_->closing) return;
  // Lines already taken by the writer no longer count. With capacity 2 and two lines waiting, a
  // third is dropped and both counters rise by one.
  if (state_->lines.size() >= state_->capacity) {
    ++state_->dropped_unsaid;
    ++state_->dropped_total;
    return;
  }
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line).push_back('\n');
  state_->lines.push_back(std::move(text));
  state_->wake.notify_one();
}

bool LogQueue::Close(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(state_->mu);
  // An earlier Close has taken the thread handle, so this only reports whether the writer has
  // finished by now.
  if (!state_->writer.joinable()) return state_->done;
  state_->closing = true;
  state_->wake.notify_one();
  bool done = state_->finished.wait_for(lock, wait, [&] { return state_->done; });
  std::thread writer = std::move(state_->writer);
  lock.unlock();
  if (done) {
    writer.join();
  } else {
    writer.detach();  // blocked in the output; it holds the state it needs
  }
  return done;
}

uint64_t LogQueue::dropped() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->dropped_total;
}

}  // namespace vx::publish
