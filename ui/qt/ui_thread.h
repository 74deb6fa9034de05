// Carries the worker thread's window calls over to the user-interface thread.
//
// A call made on the user-interface thread runs at once. A call from another
// thread is queued to the user-interface thread and the caller waits until it
// has run, so that it has taken visible effect when it returns.
//
// One exception keeps the two threads from waiting for each other: while the
// user-interface thread itself runs the updater's logic (inside a LogicScope:
// start-up, the button and menu handlers, the link refresh), it may wait for
// a lock that the worker holds around its window call (the log's lock is
// one). When the user-interface thread stays inside the logic for 200 ms
// while a Run() from the worker waits, that Run() returns with its call
// still queued; the call takes effect when the user-interface thread is back
// in its event loop. RunAndWait() always waits, for calls whose answer the
// caller needs (message boxes, the offer dialog, the keyboard state).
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
  // `call` must own what it uses: the caller may return before it runs.
  void Run(std::function<void()> call);
  void RunAndWait(std::function<void()> call);
  void Close();

  // Marks the user-interface thread as running the logic for its lifetime.
  class LogicScope {
   public:
    explicit LogicScope(UiThread& thread);
    ~LogicScope();
    LogicScope(const LogicScope&) = delete;
    LogicScope& operator=(const LogicScope&) = delete;

   private:
    UiThread& thread_;
  };

 private:
  void Post(std::function<void()> call, bool wait_always);

  QObject* context_;
  std::mutex mu_;
  std::condition_variable changed_;
  int logic_depth_ = 0;
  bool closed_ = false;
};

}  // namespace vx::ui
