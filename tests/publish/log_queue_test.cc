/*
 * Drives a log queue whose writer runs in the background and hands text to a callback, with an
 * output that is stuck for a while, stuck past the closing limit, or keeping up. The first two
 * tests use a gated output: the test waits until the writer is inside the callback, acts while it
 * is blocked there, then opens the gate and reads what arrived.
 */
#include "tools/publish/log_queue.h"
#include "tests/support/time_scale.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vx {
namespace {

using namespace std::chrono_literals;

// An output that blocks every write until it is opened, and keeps what it got.
struct GatedOutput {
  std::mutex mu;
  std::condition_variable changed;
  bool open = false;
  int writes_waiting = 0;
  std::string written;

  void Write(std::string_view text) {
    std::unique_lock<std::mutex> lock(mu);
    ++writes_waiting;
    changed.notify_all();
    // The wait gives up mu while it blocks, so Open() and Written() can take it.
    changed.wait(lock, [&] { return open; });
    --writes_waiting;
    written += text;
  }
  void WaitForAWrite() {
    std::unique_lock<std::mutex> lock(mu);
    changed.wait(lock, [&] { return writes_waiting > 0; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu);
    open = true;
    changed.notify_all();
  }
  std::string Written() {
    std::lock_guard<std::mutex> lock(mu);
    return written;
  }
};

TEST(LogQueueTest, DropsWhatAStuckOutputCannotTakeAndSaysHowMany) {
  auto output = std::make_shared<GatedOutput>();
  publish::LogQueue log(3, [output](std::string_view text) { output->Write(text); });
  log.Push("first");
  // Without this wait "first" could still fill one of the three places, and "d" would be dropped
  // too.
  output->WaitForAWrite();  // the writer is stuck with "first"
  for (const char* line : {"b", "c", "d", "e", "f"}) log.Push(line);
  EXPECT_EQ(log.dropped(), 2u);  // three wait; "e" and "f" found the queue full
  output->Open();
  EXPECT_TRUE(log.Close(10s));
  EXPECT_EQ(output->Written(),
            "first\nb\nc\nd\nlog: 2 lines dropped; the output could not keep up\n"
            "log: 2 lines dropped in all\n");
  log.Push("after closing");  // taken no more
  EXPECT_EQ(log.dropped(), 2u);
}

TEST(LogQueueTest, ClosingDoesNotWaitForEverForAStuckOutput) {
  // The callback holds its own shared_ptr, because the writer goes on using the output after the
  // queue is destroyed.
  auto output = std::make_shared<GatedOutput>();
  {
    publish::LogQueue log(10, [output](std::string_view text) { output->Write(text); });
    log.Push("never read");
    output->WaitForAWrite();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(log.Close(200ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, testing::Guard(5s));
  }                // the queue is gone; its writer is still stuck
  output->Open();  // and finishes on its own
  testing::WaitUntil([&] { return !output->Written().empty(); }, 5s);
  EXPECT_EQ(output->Written(), "never read\n");
}

TEST(LogQueueTest, KeepsEveryLineInOrderWhenTheOutputKeepsUp) {
  std::string written;
  {
    // The limit is above the 20000 lines pushed, so a slow writer cannot cause drops. The string
    // has no lock: it is read only after Close() has returned true and the queue is gone.
    publish::LogQueue log(100000, [&](std::string_view text) { written += text; });
    for (int i = 0; i < 20000; ++i) log.Push(std::to_string(i));
    EXPECT_TRUE(log.Close(10s));
    EXPECT_EQ(log.dropped(), 0u);
  }
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += std::to_string(i) + "\n";
  EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace vx
