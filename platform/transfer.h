// What HTTP and FTP transfers share: their limits, and the arithmetic of the
// slow-retrieval rules, which every platform's transfers apply alike.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace vx::platform {

struct TransferLimits {
  // The window of the slow-retrieval rule, in seconds: a connection, a reply
  // or a body that moves fewer than min_bytes_per_second on average over any
  // window this long (and so one that falls silent for this long) fails.
  uint32_t stall_seconds = 60;
  uint32_t min_bytes_per_second = 1024;
  // A size the caller knows the body has (0: none). With it, or with the
  // length the server announces, the body must also end within the window
  // plus the time that size takes at min_bytes_per_second.
  uint64_t expected_size = 0;
  // When the flag becomes true, waits end early: a read then reports the end
  // of the data, any other step fails. Not owned; may be null.
  const std::atomic<bool>* cancel = nullptr;
};

// Error texts of transfers are the client library's own messages, cut to this
// many characters.
inline constexpr size_t kMaxTransferErrorChars = 254;

// The slow-retrieval rules over one exchange (a connection and its reply, or
// a body). Time counts only while the transfer waits for the network: a
// reader busy with what it took is no slowness of the server, so the
// platform feeds the time of its waits alone. Not thread-safe; one transfer
// owns it.
class TransferPace {
 public:
  explicit TransferPace(const TransferLimits& limits);

  // Begins anew: no time waited, nothing received, no announced size.
  void Restart();
  // `waited_ms` more of waiting, in which `bytes` arrived.
  void Advance(uint64_t waited_ms, uint64_t bytes);
  // The length the server announced for the body (0: none).
  void Announce(uint64_t size) { announced_ = size; }

  // Empty while the transfer may go on; otherwise why it must end, in the
  // words of an error text.
  std::string Verdict() const;

 private:
  struct Sample {
    uint64_t at_ms;
    uint64_t total;
  };

  uint64_t window_ms_;
  uint64_t min_rate_;
  uint64_t expected_;
  uint64_t announced_ = 0;
  uint64_t spacing_ms_;  // samples closer than this are merged
  uint64_t now_ms_ = 0;
  uint64_t total_ = 0;
  std::deque<Sample> samples_;  // oldest first; the first lies at or before the window
};

}  // namespace vx::platform
