#include "platform/win32/blocking_calls.h"

#include <utility>

#include "platform/stall_watch.h"

namespace vx::platform::win32 {
namespace {

// How often the waiting caller looks at the cancel flag and the clock.
constexpr DWORD kWaitSliceMs = 50;

}  // namespace

// What the caller and the thread share, guarded by `lock` except `progress`.
struct BlockingCalls::Shared {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
  std::function<void(CallProgress&)> call;  // the call to run; empty when none
  std::function<void(CallProgress&)> last;  // run when the thread ends
  bool running = false;                     // the thread holds a call
  bool quit = false;                        // the thread ends after its call
  CallProgress progress;
};

BlockingCalls::BlockingCalls(const TransferLimits& limits)
    : limits_(limits), watch_(limits), shared_(std::make_shared<Shared>()) {}

BlockingCalls::~BlockingCalls() {
  if (!thread_) return;
  AcquireSRWLockExclusive(&shared_->lock);
  shared_->quit = true;
  const bool busy = shared_->running || shared_->last;
  ReleaseSRWLockExclusive(&shared_->lock);
  WakeAllConditionVariable(&shared_->changed);
  // A given-up call, or a last one left to run alone, may block for long
  // yet; the thread ends by itself.
  if (!busy) WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
}

bool BlockingCalls::Cancelled() const { return limits_.cancel && limits_.cancel->load(); }

DWORD WINAPI BlockingCalls::ThreadMain(void* parameter) {
  auto* start = static_cast<std::shared_ptr<Shared>*>(parameter);
  const std::shared_ptr<Shared> keep = std::move(*start);
  delete start;
  Shared& shared = *keep;
  AcquireSRWLockExclusive(&shared.lock);
  for (;;) {
    while (!shared.call && !shared.quit) {
      SleepConditionVariableSRW(&shared.changed, &shared.lock, INFINITE, 0);
    }
    if (!shared.call) break;
    std::function<void(CallProgress&)> call = std::move(shared.call);
    shared.call = nullptr;
    ReleaseSRWLockExclusive(&shared.lock);
    call(shared.progress);
    call = nullptr;  // what the call owns goes here, outside the lock
    AcquireSRWLockExclusive(&shared.lock);
    shared.running = false;
    WakeAllConditionVariable(&shared.changed);
  }
  std::function<void(CallProgress&)> last = std::move(shared.last);
  ReleaseSRWLockExclusive(&shared.lock);
  if (last) last(shared.progress);
  return 0;
}

bool BlockingCalls::StartThread() {
  // The thread's own reference keeps the record alive after this object.
  auto* start = new std::shared_ptr<Shared>(shared_);
  thread_ = CreateThread(nullptr, 0, &BlockingCalls::ThreadMain, start, 0, nullptr);
  if (!thread_) delete start;
  return thread_ != nullptr;
}

void BlockingCalls::RunLast(std::function<void(CallProgress&)> call) {
  if (given_up_ == Outcome::kDone && !Cancelled()) {
    Run(std::move(call));
    return;
  }
  if (!thread_) {
    call(shared_->progress);  // nothing ever ran on a thread: nothing can be waiting
    return;
  }
  AcquireSRWLockExclusive(&shared_->lock);
  shared_->last = std::move(call);
  ReleaseSRWLockExclusive(&shared_->lock);
}

BlockingCalls::Outcome BlockingCalls::Run(std::function<void(CallProgress&)> call) {
  if (given_up_ != Outcome::kDone) return given_up_;
  if (Cancelled()) {
    given_up_ = Outcome::kCancelled;
    return given_up_;
  }
  if (!thread_ && !StartThread()) {
    // Without a thread of its own the call runs here, unwatched.
    call(shared_->progress);
    return Outcome::kDone;
  }
  Shared& shared = *shared_;
  StallWatch& watch = watch_;
  auto now = StallWatch::Clock::now();
  watch.BeginWait(now);
  uint64_t seen = shared.progress.arrived_.load(std::memory_order_relaxed);

  AcquireSRWLockExclusive(&shared.lock);
  shared.call = std::move(call);
  shared.running = true;
  WakeAllConditionVariable(&shared.changed);
  Outcome outcome = Outcome::kDone;
  while (shared.running) {
    SleepConditionVariableSRW(&shared.changed, &shared.lock, kWaitSliceMs, 0);
    if (!shared.running) break;
    now = StallWatch::Clock::now();
    const uint64_t arrived = shared.progress.arrived_.load(std::memory_order_relaxed);
    watch.Arrived(arrived - seen, now);
    seen = arrived;
    if (Cancelled()) {
      outcome = Outcome::kCancelled;
      break;
    }
    if (watch.Stalled(now)) {
      outcome = Outcome::kStalled;
      break;
    }
  }
  std::function<void(CallProgress&)> unstarted;
  if (outcome != Outcome::kDone) {
    shared.progress.given_up_.store(true, std::memory_order_release);
    given_up_ = outcome;
    // A call the thread has not taken yet is not run at all.
    if (shared.call) {
      unstarted = std::move(shared.call);
      shared.call = nullptr;
      shared.running = false;
    }
  }
  ReleaseSRWLockExclusive(&shared.lock);
  return outcome;
}

}  // namespace vx::platform::win32
