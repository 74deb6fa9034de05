// Carries the worker thread's window calls over to the user-interface thread.
//
// A call made on the user-interface thread runs at once. A call from another
// thread is handed to the user-interface thread's queue and the caller waits
// until it has run, so that it has taken visible effect when it returns. The
// user-interface thread therefore never waits for a worker (nor for a lock a
// worker may hold around a window call).
//
// After Close() calls from other threads return at once and run nothing; a
// call still queued then is dropped when its turn comes, and one already
// running is waited for. Each toolkit supplies the queue and the thread test.
#pragma once

#include <functional>
#include <memory>

namespace vx::ui {

class UiThread {
 public:
  // Hands a task to the user-interface thread's queue; false when the queue
  // takes nothing any more (its window is gone). Called from any thread.
  using Poster = std::function<bool(std::function<void()> task)>;
  // True on the user-interface thread.
  using ThreadCheck = std::function<bool()>;

  UiThread(Poster post, ThreadCheck on_ui_thread);
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  bool OnUiThread() const { return on_ui_thread_(); }
  // Runs `call` on the user-interface thread and returns when it has run, or
  // at once (running nothing) after Close().
  void Run(std::function<void()> call);
  void Close();

 private:
  struct Shared;  // outlives this while a task is queued

  Poster post_;
  ThreadCheck on_ui_thread_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vx::ui
