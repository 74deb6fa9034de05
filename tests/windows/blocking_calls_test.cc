// The thread of a transfer's blocking calls: waits end by the stall rule or
// the cancel flag, and a call given up keeps what it owns until it returns.
#include "platform/win32/blocking_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/support/time_scale.h"
#include "tests/windows/loopback_servers.h"

namespace vx::platform::win32 {
namespace {

using Clock = std::chrono::steady_clock;
using vx::testing::Guard;

// An event that a blocked call waits for, owned by the call and the test.
struct Gate {
  Gate() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Gate() { CloseHandle(event); }
  void Open() { SetEvent(event); }
  void Wait() { WaitForSingleObject(event, INFINITE); }
  HANDLE event;
  std::atomic<int> lasts{0};
};

TEST(WinBlockingCalls, CallsRunInTurnAndReportWhatTheyDid) {
  BlockingCalls calls(TransferLimits{});
  int value = 0;
  EXPECT_EQ(calls.Run([&value](CallProgress&) { value = 1; }), BlockingCalls::Outcome::kDone);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(calls.Run([&value](CallProgress&) { value += 1; }), BlockingCalls::Outcome::kDone);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(calls.given_up(), BlockingCalls::Outcome::kDone);
}

TEST(WinBlockingCalls, ACallThatMovesTooLittleIsGivenUpAfterTheLimit) {
  TransferLimits limits;
  limits.stall_seconds = 1;
  auto gate = std::make_shared<Gate>();
  {
    BlockingCalls calls(limits);
    const auto start = Clock::now();
    // 5 bytes a second is a trickle: below the minimum rate it stalls all the same.
    auto outcome = calls.Run([gate](CallProgress& progress) {
      while (WaitForSingleObject(gate->event, 200) == WAIT_TIMEOUT && !progress.GivenUp()) {
        progress.Arrived(1);
      }
      gate->Wait();
    });
    const auto took = Clock::now() - start;
    EXPECT_EQ(outcome, BlockingCalls::Outcome::kStalled);
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, Guard(std::chrono::seconds(20)));
    // Spent: nothing more runs, and the last call waits for the given-up one.
    bool ran = false;
    EXPECT_EQ(calls.Run([&ran](CallProgress&) { ran = true; }), BlockingCalls::Outcome::kStalled);
    EXPECT_FALSE(ran);
    calls.RunLast([gate](CallProgress&) { ++gate->lasts; });
    EXPECT_EQ(gate->lasts, 0);
  }
  // The object is gone; the call it gave up and the last call still hold the
  // gate, until the one has returned and the other has run.
  EXPECT_EQ(gate.use_count(), 3);
  gate->Open();
  for (auto end = Clock::now() + Guard(std::chrono::seconds(20));
       gate.use_count() > 1 && Clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(gate->lasts, 1);
  EXPECT_EQ(gate.use_count(), 1);
}

TEST(WinBlockingCalls, TheCancelFlagEndsAWaitAtOnceAndRefusesNewCalls) {
  TransferLimits limits;  // 60 s: only the cancel can end this wait soon
  std::atomic<bool> cancel{false};
  limits.cancel = &cancel;
  auto gate = std::make_shared<Gate>();
  BlockingCalls calls(limits);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  const auto start = Clock::now();
  EXPECT_EQ(calls.Run([gate](CallProgress&) { gate->Wait(); }), BlockingCalls::Outcome::kCancelled);
  EXPECT_LT(Clock::now() - start, Guard(std::chrono::seconds(20)));
  canceller.join();
  gate->Open();

  BlockingCalls refused(limits);
  bool ran = false;
  EXPECT_EQ(refused.Run([&ran](CallProgress&) { ran = true; }), BlockingCalls::Outcome::kCancelled);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vx::platform::win32
