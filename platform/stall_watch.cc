#include "platform/stall_watch.h"

namespace vx::platform {
namespace {

constexpr uint32_t kDefaultStallSeconds = 60;
// Arrivals closer together than limit / kMergeParts share one entry, counted
// at the latest of them: a watch may decide a little late, never early.
constexpr int kMergeParts = 64;

}  // namespace

StallWatch::StallWatch(uint32_t stall_seconds) {
  const uint32_t seconds = stall_seconds > 0 ? stall_seconds : kDefaultStallSeconds;
  limit_ = std::chrono::seconds(seconds);
  needed_ = kStallBytesPerSecond * seconds;
}

void StallWatch::BeginWait(Clock::time_point now) {
  wait_start_ = now;
  window_.clear();
  window_bytes_ = 0;
}

void StallWatch::Arrived(uint64_t bytes, Clock::time_point now) {
  if (bytes == 0) return;
  if (!window_.empty() && now - window_.back().last < limit_ / kMergeParts) {
    window_.back().last = now;
    window_.back().bytes += bytes;
  } else {
    window_.push_back({now, bytes});
  }
  window_bytes_ += bytes;
  while (window_.size() > 1 && window_bytes_ - window_.front().bytes >= needed_) {
    window_bytes_ -= window_.front().bytes;
    window_.pop_front();
  }
}

void StallWatch::Forget(Clock::time_point now) {
  while (!window_.empty() && now - window_.front().last >= limit_) {
    window_bytes_ -= window_.front().bytes;
    window_.pop_front();
  }
}

bool StallWatch::Stalled(Clock::time_point now) {
  if (now - wait_start_ < limit_) return false;
  Forget(now);
  return window_bytes_ < needed_;
}

}  // namespace vx::platform
