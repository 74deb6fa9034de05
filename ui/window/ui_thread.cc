#include "ui/window/ui_thread.h"

#include <condition_variable>
#include <mutex>

namespace vx::ui {

struct UiThread::Shared {
  std::mutex mu;
  std::condition_variable changed;
  bool closed = false;
};

namespace {

// One call on its way. The caller may leave (after Close) while the task is
// still queued, so the task holds its own share of it.
struct Request {
  std::function<void()> call;
  enum class State { kQueued, kRunning, kDone, kAbandoned } state = State::kQueued;
};

}  // namespace

UiThread::UiThread(Poster post, ThreadCheck on_ui_thread)
    : post_(std::move(post)),
      on_ui_thread_(std::move(on_ui_thread)),
      shared_(std::make_shared<Shared>()) {}

UiThread::~UiThread() { Close(); }

void UiThread::Run(std::function<void()> call) {
  if (OnUiThread()) {
    call();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    if (shared_->closed) return;
  }
  auto request = std::make_shared<Request>();
  request->call = std::move(call);
  const bool posted = post_([shared = shared_, request] {
    {
      std::lock_guard<std::mutex> lock(shared->mu);
      if (request->state == Request::State::kAbandoned) return;
      request->state = Request::State::kRunning;
    }
    request->call();
    std::lock_guard<std::mutex> lock(shared->mu);
    request->state = Request::State::kDone;
    shared->changed.notify_all();
  });
  if (!posted) return;
  std::unique_lock<std::mutex> lock(shared_->mu);
  // A call that has begun is waited for even after Close: it may use what
  // the caller lent it.
  shared_->changed.wait(lock, [&] {
    return request->state == Request::State::kDone ||
           (shared_->closed && request->state == Request::State::kQueued);
  });
  if (request->state == Request::State::kQueued) request->state = Request::State::kAbandoned;
}

void UiThread::Close() {
  std::lock_guard<std::mutex> lock(shared_->mu);
  shared_->closed = true;
  shared_->changed.notify_all();
}

}  // namespace vx::ui
