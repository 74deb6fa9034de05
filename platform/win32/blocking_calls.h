// The blocking calls of one transfer, run on a thread of its own so that the
// transfer's limits hold whatever the calls do: WinINet's calls block, and
// some of them (its FTP client under Wine, among others) heed no time-out of
// their own. The caller waits for each call while it watches the cancel flag
// and the stall rule (platform/stall_watch.h); when either ends the wait, the
// call is given up and left to finish by itself on its thread.
//
// Ownership: a call may outlive the object that ran it, so it must own (by a
// shared_ptr, say) everything it touches, handles included; whatever it
// shares with the caller is read by the caller only after Run returned kDone.
// A given-up call is never interrupted from outside: it ends when its system
// call does (WinINet's own time-outs, set a little beyond the stall limit,
// end most), and its owned state goes with it.
//
// Threading: one caller thread at a time; the calls run one after the other.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/stall_watch.h"
#include "platform/transfer.h"

namespace vx::platform::win32 {

// What a running call reports to the waiting caller.
class CallProgress {
 public:
  // Body bytes arrived: the stall rule counts them.
  void Arrived(uint64_t bytes) { arrived_.fetch_add(bytes, std::memory_order_relaxed); }
  // True once the caller has given the call up: a call that loops stops
  // between its steps.
  bool GivenUp() const { return given_up_.load(std::memory_order_acquire); }

 private:
  friend class BlockingCalls;
  std::atomic<uint64_t> arrived_{0};
  std::atomic<bool> given_up_{false};
};

class BlockingCalls {
 public:
  enum class Outcome { kDone, kStalled, kCancelled };

  explicit BlockingCalls(const TransferLimits& limits);
  // Ends the thread; a given-up call keeps it until the call returns.
  ~BlockingCalls();
  BlockingCalls(const BlockingCalls&) = delete;
  BlockingCalls& operator=(const BlockingCalls&) = delete;

  // Runs `call` on the thread and waits until it returns (kDone), the stall
  // rule ends the wait (kStalled) or the cancel flag does (kCancelled). Once a
  // call has been given up, every later Run returns the same outcome at once
  // without running anything.
  Outcome Run(std::function<void(CallProgress&)> call);

  // Runs `call` as the last call of this object, after every call before it,
  // a given-up one included: waited for as Run waits while nothing has been
  // given up, else left to run by itself once the given-up call returns.
  void RunLast(std::function<void(CallProgress&)> call);

  // kDone until a call has been given up, then the outcome that gave it up.
  Outcome given_up() const { return given_up_; }

  // The length the server announced for the body, for the deadline of the
  // slow-retrieval rule (platform/stall_watch.h).
  void Announce(uint64_t size) { watch_.Announce(size); }

 private:
  struct Shared;
  static DWORD WINAPI ThreadMain(void* parameter);
  bool Cancelled() const;
  bool StartThread();

  TransferLimits limits_;
  // One watch for all the calls of the transfer: the rate rule spans them.
  StallWatch watch_;
  std::shared_ptr<Shared> shared_;
  HANDLE thread_ = nullptr;
  Outcome given_up_ = Outcome::kDone;  // kDone while nothing was given up
};

}  // namespace vx::platform::win32
