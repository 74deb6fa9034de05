/*
 * Hands a worker's call to the thread of context_ through Qt's event queue and blocks the worker
 * on changed_ until the call has run or Close() is called.
 */
#include "ui/qt/ui_thread.h"

#include <QMetaObject>
#include <QThread>
#include <memory>

namespace vx::ui {

UiThread::UiThread(QObject* context) : context_(context) {}

UiThread::~UiThread() { Close(); }

bool UiThread::OnUiThread() const { return QThread::currentThread() == context_->thread(); }

void UiThread::Run(std::function<void()> call) {
  if (OnUiThread()) {
    call();
    return;
  }
  // Shared with the queued lambda, because Close() can end the wait, and with it Run(), while the
  // lambda is still in the queue.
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
  changed_.wait(lock, [&] { return *done || closed_; });
}

void UiThread::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  changed_.notify_all();
}

}  // namespace vx::ui
