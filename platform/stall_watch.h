// The stall rule of transfers (TransferLimits::stall_seconds), worked out in
// one place for every platform's client: a transfer stalls when it has waited
// for the network for the whole limit and, over the last `stall_seconds` of
// that wait, fewer than kStallBytesPerSecond bytes a second arrived on
// average. Silence after a burst therefore fails the limit after the burst,
// and a trickle fails too; a reader busy with what it took is no stall, since
// only the time spent waiting counts.
//
// Not thread-safe: one waiting thread feeds and asks one watch. The clock is
// the caller's, so that a test can run it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace vx::platform {

// "Fewer than a few bytes a second".
inline constexpr uint64_t kStallBytesPerSecond = 10;

class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // A limit of 0 is the default of TransferLimits.
  explicit StallWatch(uint32_t stall_seconds);

  // A wait for the network begins; what came before it no longer counts.
  void BeginWait(Clock::time_point now);
  // Bytes arrived during the wait.
  void Arrived(uint64_t bytes, Clock::time_point now);
  // True when the wait has stalled by the rule above.
  bool Stalled(Clock::time_point now);

  Clock::duration limit() const { return limit_; }

 private:
  struct Arrival {
    Clock::time_point last;  // the latest bytes counted in this entry
    uint64_t bytes;
  };
  void Forget(Clock::time_point now);

  Clock::duration limit_;
  uint64_t needed_;  // bytes the window must hold
  Clock::time_point wait_start_;
  // The newest arrivals, oldest first; older ones are dropped as soon as the
  // newer ones alone hold `needed_`, and nearby arrivals share an entry, so
  // the list stays short at any speed.
  std::deque<Arrival> window_;
  uint64_t window_bytes_ = 0;
};

}  // namespace vx::platform
