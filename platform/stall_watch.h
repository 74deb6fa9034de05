// The slow-retrieval rules of transfers (TransferLimits), worked out in one
// place for every platform's client. Time counts only while the transfer
// waits for the network: a reader busy with what it took is no slowness of
// the server, so the time between waits is left out, and the rules look at
// the waits of one exchange strung together.
//
// - The rate: over every `stall_seconds` of waiting, at least
//   `min_bytes_per_second` a second must arrive on average. Silence after a
//   burst therefore fails one window after the burst, and a trickle fails
//   one window after it began, however the reader splits its reads.
// - The deadline: where the size is known (the limits' expected size, or the
//   length the server announced, whichever is smaller), the exchange must end
//   within one window plus the time that size takes at the minimum rate.
//
// Not thread-safe: one waiting thread feeds and asks one watch. The clock is
// the caller's, so that a test can run it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/transfer.h"

namespace vx::platform {

class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // A window of 0 is the default of TransferLimits; a rate of 0 counts as 1.
  explicit StallWatch(const TransferLimits& limits);

  // A new exchange: nothing waited, nothing arrived, no length announced.
  void Restart();
  // A wait for the network begins; the time since the last wait does not count.
  void BeginWait(Clock::time_point now);
  // Bytes arrived during a wait.
  void Arrived(uint64_t bytes, Clock::time_point now);
  // The length the server announced for the body (0: none).
  void Announce(uint64_t size) { announced_ = size; }
  // True when a rule ends the exchange; Reason() then says which, in
  // libcurl's words.
  bool Stalled(Clock::time_point now);
  const std::string& Reason() const { return reason_; }

  Clock::duration limit() const { return window_; }

 private:
  struct Sample {
    Clock::duration waited;  // waiting time up to this sample
    uint64_t total;          // bytes up to this sample
  };
  // Adds the waiting time up to `now`.
  void Advance(Clock::time_point now);
  // Notes the present (waiting time, total) and forgets what no longer counts.
  void Record();

  Clock::duration window_;
  uint64_t min_rate_;
  uint64_t expected_;
  uint64_t announced_ = 0;
  Clock::duration spacing_;  // arrivals closer than this share a sample
  uint64_t needed_;          // bytes every window must hold
  Clock::time_point last_{};
  Clock::duration waited_{};
  uint64_t total_ = 0;
  // Oldest first; the first lies at or before the window's start.
  std::deque<Sample> samples_;
  std::string reason_;
};

}  // namespace vx::platform
