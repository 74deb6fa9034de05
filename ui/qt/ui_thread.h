// Carries the worker thread's window calls over to the user-interface thread.
//
// A call made on the user-interface thread runs at once. A call from another
// thread is queued to the user-interface thread and the caller waits until it
// has run, so that it has taken visible effect when it returns. The
// user-interface thread therefore never waits for a worker (nor for a lock a
// worker may hold around a window call).
//
// After Close() calls from other threads return at once and run nothing.
#pragma once

#include <QObject>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace vx::ui {

class UiThread {
 public:
  // `context` is an object of the user-interface thread that outlives this.
  explicit UiThread(QObject* context);
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  bool OnUiThread() const;
  // Runs `call` on the user-interface thread and returns when it has run, or
  // at once (running nothing) after Close().
  void Run(std::function<void()> call);
  void Close();

 private:
  QObject* context_;
  std::mutex mu_;
  std::condition_variable changed_;
  bool closed_ = false;
};

}  // namespace vx::ui
