#include "platform/stall_watch.h"

#include <algorithm>

namespace vx::platform {
namespace {

constexpr uint32_t kDefaultStallSeconds = 60;
// Arrivals closer than a window's 500th part (and than 100 ms) share a sample.
constexpr int kSamplesPerWindow = 500;
constexpr std::chrono::milliseconds kMinSpacing{100};

}  // namespace

StallWatch::StallWatch(const TransferLimits& limits)
    : window_(
          std::chrono::seconds(limits.stall_seconds ? limits.stall_seconds : kDefaultStallSeconds)),
      min_rate_(std::max<uint64_t>(limits.min_bytes_per_second, 1)),
      expected_(limits.expected_size),
      spacing_(std::max<Clock::duration>(kMinSpacing, window_ / kSamplesPerWindow)),
      needed_(min_rate_ * static_cast<uint64_t>(window_ / std::chrono::seconds(1))) {
  Restart();
}

void StallWatch::Restart() {
  waited_ = Clock::duration::zero();
  total_ = 0;
  announced_ = 0;
  samples_.assign(1, Sample{Clock::duration::zero(), 0});
  reason_.clear();
}

void StallWatch::BeginWait(Clock::time_point now) { last_ = now; }

void StallWatch::Advance(Clock::time_point now) {
  if (now > last_) waited_ += now - last_;
  last_ = now;
}

void StallWatch::Record() {
  const Sample point{waited_, total_};
  Sample& back = samples_.back();
  if (point.waited == back.waited && point.total == back.total) return;
  const size_t n = samples_.size();
  bool merged = false;
  if (n >= 2) {
    // Every sample is an exact (waiting time, total) point: one moves later
    // only over silence, or over bytes that follow its own closely, which it
    // then counts a little late (so a window is never called short early).
    const Sample& before = samples_[n - 2];
    const bool quiet = point.total == back.total && back.total == before.total;
    const bool close = point.total > back.total && back.total > before.total &&
                       point.waited - before.waited < spacing_;
    if (quiet || close) {
      back = point;
      merged = true;
    }
  }
  if (!merged) samples_.push_back(point);
  // The first sample stays the latest one at or before the window's start,
  // unless the bytes after the second fill a window: then the older ones can
  // no longer decide anything, as the total only grows.
  while (samples_.size() >= 2 && ((waited_ >= window_ && samples_[1].waited <= waited_ - window_) ||
                                  total_ - samples_[1].total >= needed_)) {
    samples_.pop_front();
  }
}

void StallWatch::Arrived(uint64_t bytes, Clock::time_point now) {
  if (bytes == 0) return;
  Advance(now);
  total_ += bytes;
  Record();
}

bool StallWatch::Stalled(Clock::time_point now) {
  Advance(now);
  Record();
  const uint64_t window_s = static_cast<uint64_t>(window_ / std::chrono::seconds(1));
  if (waited_ >= window_) {
    // The total at the window's start is at least the first sample's, so the
    // bytes counted for the window are never fewer than arrived in it.
    if (total_ - samples_.front().total < needed_) {
      reason_ = "Operation too slow. Less than " + std::to_string(min_rate_) +
                " bytes/sec transferred the last " + std::to_string(window_s) + " seconds";
      return true;
    }
  }
  uint64_t size = expected_;
  if (announced_ && (!size || announced_ < size)) size = announced_;
  if (size) {
    const auto deadline = window_ + std::chrono::milliseconds(size / min_rate_ * 1000 +
                                                              size % min_rate_ * 1000 / min_rate_);
    if (waited_ > deadline) {
      reason_ = "Operation too slow. " + std::to_string(size) + " bytes not transferred within " +
                std::to_string(std::chrono::ceil<std::chrono::seconds>(deadline).count()) +
                " seconds";
      return true;
    }
  }
  return false;
}

}  // namespace vx::platform
