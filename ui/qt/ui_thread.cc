#include "ui/qt/ui_thread.h"

#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <memory>

namespace vx::ui {

namespace {
constexpr std::chrono::milliseconds kLogicGrace{200};
}  // namespace

UiThread::UiThread(QObject* context) : context_(context) {}

UiThread::~UiThread() { Close(); }

bool UiThread::OnUiThread() const { return QThread::currentThread() == context_->thread(); }

void UiThread::Run(std::function<void()> call) {
  if (OnUiThread()) {
    call();
    return;
  }
  Post(std::move(call), false);
}

void UiThread::RunAndWait(std::function<void()> call) {
  if (OnUiThread()) {
    call();
    return;
  }
  Post(std::move(call), true);
}

void UiThread::Post(std::function<void()> call, bool wait_always) {
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return;
  }
  QMetaObject::invokeMethod(
      context_,
      [this, done, call = std::move(call)] {
        call();
        std::lock_guard<std::mutex> lock(mu_);
        *done = true;
        changed_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(mu_);
  while (!*done && !closed_) {
    if (wait_always || logic_depth_ == 0) {
      changed_.wait(lock, [&] { return *done || closed_ || (!wait_always && logic_depth_ > 0); });
      continue;
    }
    // The interface thread runs the logic: most often it is back in its loop
    // at once; if it stays inside, it may be waiting for a lock this thread holds.
    if (!changed_.wait_for(lock, kLogicGrace,
                           [&] { return *done || closed_ || logic_depth_ == 0; })) {
      return;
    }
  }
}

void UiThread::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  changed_.notify_all();
}

UiThread::LogicScope::LogicScope(UiThread& thread) : thread_(thread) {
  std::lock_guard<std::mutex> lock(thread_.mu_);
  ++thread_.logic_depth_;
  thread_.changed_.notify_all();
}

UiThread::LogicScope::~LogicScope() {
  std::lock_guard<std::mutex> lock(thread_.mu_);
  --thread_.logic_depth_;
}

}  // namespace vx::ui
