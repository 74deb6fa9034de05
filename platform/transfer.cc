#include "platform/transfer.h"

#include <algorithm>

namespace vx::platform {
namespace {

constexpr uint32_t kDefaultWindowSeconds = 60;
// A window is looked at through at most about this many samples.
constexpr uint64_t kSamplesPerWindow = 500;
constexpr uint64_t kMinSpacingMs = 100;

}  // namespace

TransferPace::TransferPace(const TransferLimits& limits)
    : window_ms_(uint64_t{limits.stall_seconds ? limits.stall_seconds : kDefaultWindowSeconds} *
                 1000),
      min_rate_(std::max<uint64_t>(limits.min_bytes_per_second, 1)),
      expected_(limits.expected_size),
      spacing_ms_(std::max(kMinSpacingMs, window_ms_ / kSamplesPerWindow)) {
  Restart();
}

void TransferPace::Restart() {
  now_ms_ = 0;
  total_ = 0;
  announced_ = 0;
  samples_.assign(1, Sample{0, 0});
}

void TransferPace::Advance(uint64_t waited_ms, uint64_t bytes) {
  now_ms_ += waited_ms;
  total_ += bytes;
  // Samples are exact (time, total) points kept at least the spacing apart:
  // one that follows its predecessor too closely takes the newer values, so
  // every sample still tells the total at its own time.
  if (samples_.size() >= 2 && now_ms_ - samples_[samples_.size() - 2].at_ms < spacing_ms_) {
    samples_.back() = Sample{now_ms_, total_};
  } else {
    samples_.push_back(Sample{now_ms_, total_});
  }
  // The first sample stays the latest one at or before the window's start.
  while (samples_.size() >= 2 && now_ms_ >= window_ms_ &&
         samples_[1].at_ms <= now_ms_ - window_ms_) {
    samples_.pop_front();
  }
}

std::string TransferPace::Verdict() const {
  const uint64_t window_s = window_ms_ / 1000;
  if (now_ms_ >= window_ms_) {
    // The total at the window's start is at most the first sample's, so the
    // bytes counted for the window are never fewer than arrived in it.
    const uint64_t in_window = total_ - samples_.front().total;
    if (in_window < min_rate_ * window_s) {
      return "Operation too slow. Less than " + std::to_string(min_rate_) +
             " bytes/sec transferred the last " + std::to_string(window_s) + " seconds";
    }
  }
  uint64_t size = expected_;
  if (announced_ && (!size || announced_ < size)) size = announced_;
  if (size) {
    const uint64_t deadline_ms =
        window_ms_ + size / min_rate_ * 1000 + size % min_rate_ * 1000 / min_rate_;
    if (now_ms_ > deadline_ms) {
      return "Operation too slow. " + std::to_string(size) + " bytes not transferred within " +
             std::to_string((deadline_ms + 999) / 1000) + " seconds";
    }
  }
  return "";
}

}  // namespace vx::platform
