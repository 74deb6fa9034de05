// The slow-retrieval rules over a transfer's waits, fed by hand: a minimum
// average rate over every window, silence, and the deadline of a known size.
#include "platform/transfer.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx::platform {
namespace {

struct Wait {
  uint64_t ms;
  uint64_t bytes;
  int repeat = 1;
};

TEST(TransferPaceTest, EndsTrickleSilenceAndOverrunsButNotASteadyOrBurstyTransfer) {
  const std::string trickle =
      "Operation too slow. Less than 1024 bytes/sec transferred the last 60 seconds";
  struct Case {
    const char* what;
    uint64_t expected_size;
    std::vector<Wait> waits;
    std::string verdict;  // empty: the transfer may go on
  } cases[] = {
      {"a modem's 5 KB a second for an hour", 0, {{1000, 5000, 3600}}, ""},
      {"exactly the rate", 0, {{1000, 1024, 600}}, ""},
      {"15 bytes a second, within the first window", 0, {{1000, 15, 59}}, ""},
      {"15 bytes a second past the first window", 0, {{1000, 15, 61}}, trickle},
      {"silence from the start", 0, {{60100, 0}}, trickle},
      {"a burst that carries its window", 0, {{100, 70000}, {59000, 0}}, ""},
      {"the silence after it", 0, {{100, 70000}, {59000, 0}, {1200, 0}}, trickle},
      {"bursts every half minute", 0, {{100, 40000}, {29900, 0, 1}, {100, 40000}, {29900, 0}}, ""},
      {"a slow reader's waits are short, and count as they are", 0, {{10, 4096, 5000}}, ""},
      {"a known size within its time", 200000, {{1000, 2000, 150}}, ""},
      {"a known size past its time",
       200000,
       {{1000, 2000, 256}},
       "Operation too slow. 200000 bytes not transferred within 256 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TransferLimits limits;
    limits.expected_size = c.expected_size;
    TransferPace pace(limits);
    std::string verdict;
    for (const Wait& wait : c.waits) {
      for (int i = 0; i < wait.repeat && verdict.empty(); ++i) {
        pace.Advance(wait.ms, wait.bytes);
        verdict = pace.Verdict();
      }
    }
    EXPECT_EQ(verdict, c.verdict);
  }
}

TEST(TransferPaceTest, TheAnnouncedLengthSetsTheDeadlineAndARestartForgetsEverything) {
  TransferLimits limits;
  limits.stall_seconds = 10;
  limits.min_bytes_per_second = 1000;
  TransferPace pace(limits);
  pace.Announce(50000);  // 10 s of window and 50 s of transfer
  for (int i = 0; i < 60; ++i) pace.Advance(1000, 1000);
  EXPECT_EQ(pace.Verdict(), "");
  pace.Advance(1000, 1000);
  EXPECT_EQ(pace.Verdict(), "Operation too slow. 50000 bytes not transferred within 60 seconds");
  pace.Restart();
  pace.Advance(9000, 0);
  EXPECT_EQ(pace.Verdict(), "");
  pace.Advance(1000, 0);
  EXPECT_EQ(pace.Verdict(),
            "Operation too slow. Less than 1000 bytes/sec transferred the last 10 seconds");
}

}  // namespace
}  // namespace vx::platform
