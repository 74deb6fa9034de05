// The slow-retrieval rules of transfers, on a clock the test runs, and the
// host and path rules that the clients of every platform share.
#include "platform/stall_watch.h"

#include <gtest/gtest.h>

#include "platform/transfer.h"

namespace vx::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Time = StallWatch::Clock::time_point;

// Bytes that arrive at a moment of the wait.
struct Arrival {
  milliseconds at;
  uint64_t bytes;
};

constexpr milliseconds kWatched = seconds(100);
constexpr milliseconds kNever = kWatched + milliseconds(1);

// Limits of `window` seconds and `rate` bytes a second.
TransferLimits Limits(uint32_t window, uint32_t rate = 10) {
  TransferLimits limits;
  limits.stall_seconds = window;
  limits.min_bytes_per_second = rate;
  return limits;
}

// The first moment, in steps of 10 ms over kWatched, at which the watch calls
// the wait stalled; kNever when it does not.
milliseconds StalledAt(uint32_t limit, const std::vector<Arrival>& arrivals) {
  StallWatch watch(Limits(limit));
  const Time start{};
  watch.BeginWait(start);
  size_t next = 0;
  for (milliseconds t{0}; t <= kWatched; t += milliseconds(10)) {
    while (next < arrivals.size() && arrivals[next].at <= t) {
      watch.Arrived(arrivals[next].bytes, start + arrivals[next].at);
      ++next;
    }
    if (watch.Stalled(start + t)) return t;
  }
  return kNever;
}

std::vector<Arrival> Steady(milliseconds every, uint64_t bytes, milliseconds until,
                            milliseconds from = milliseconds(0)) {
  std::vector<Arrival> arrivals;
  for (milliseconds t = from; t <= until; t += every) arrivals.push_back({t, bytes});
  return arrivals;
}

TEST(StallWatchTest, AWaitStallsAfterTheLimitNotBeforeAndNotTwiceIt) {
  struct Case {
    const char* what;
    uint32_t limit;
    std::vector<Arrival> arrivals;
    milliseconds stalled_at;
  } cases[] = {
      {"silence from the start", 5, {}, seconds(5)},
      // The limit is counted from the last bytes, however many came before.
      {"a burst, then silence", 5, {{seconds(2), 10'000'000}}, seconds(7)},
      {"a steady flow, then silence", 5, Steady(milliseconds(100), 4096, seconds(30)), seconds(35)},
      // Fewer than 10 bytes a second over the limit: 5 a second fails.
      {"a trickle", 5, Steady(seconds(1), 5, seconds(100)), seconds(5)},
      {"a slow but honest flow", 5, Steady(seconds(1), 20, seconds(100)), kNever},
      // A limit of 0 is the default of 60 seconds.
      {"the default limit", 0, {}, seconds(60)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StalledAt(c.limit, c.arrivals), c.stalled_at);
  }
}

TEST(StallWatchTest, OnlyTheTimeSpentWaitingCounts) {
  StallWatch watch(Limits(5));
  const Time start{};
  watch.BeginWait(start);
  watch.Arrived(100, start + seconds(1));
  EXPECT_FALSE(watch.Stalled(start + seconds(5)));
  // The reader was busy with its bytes for a minute, which does not count:
  // the silence since its bytes fills the window after one more second of
  // waiting, not at once.
  watch.BeginWait(start + seconds(65));
  EXPECT_FALSE(watch.Stalled(start + milliseconds(65900)));
  EXPECT_TRUE(watch.Stalled(start + seconds(66)));
  EXPECT_EQ(watch.Reason(),
            "Operation too slow. Less than 10 bytes/sec transferred the last 5 seconds");
}

TEST(StallWatchTest, AFastTransferNeverStallsAndItsEndIsSeen) {
  StallWatch watch(Limits(60));
  const Time start{};
  watch.BeginWait(start);
  // A million 4 KiB blocks over 100 s, then silence.
  for (int i = 0; i < 1'000'000; ++i) {
    const Time now = start + std::chrono::microseconds(i * 100);
    watch.Arrived(4096, now);
    if (i % 1000 == 0) {
      ASSERT_FALSE(watch.Stalled(now));
    }
  }
  EXPECT_FALSE(watch.Stalled(start + seconds(159)));
  EXPECT_TRUE(watch.Stalled(start + seconds(160)));
}

// The rate of the settings (1 KiB a second by default, over a window of 60
// s), fed as a reader's waits: the rule spans them, however short each is.
TEST(StallWatchTest, TheMinimumRateEndsATrickleButNotASteadyOrBurstyTransfer) {
  struct Wait {
    milliseconds length;
    uint64_t bytes;  // arriving at the wait's end
    int repeat = 1;
  };
  const std::string trickle =
      "Operation too slow. Less than 1024 bytes/sec transferred the last 60 seconds";
  struct Case {
    const char* what;
    uint64_t expected_size;
    std::vector<Wait> waits;
    std::string reason;  // empty: the transfer may go on
  } cases[] = {
      {"a modem's 5 KB a second for an hour", 0, {{seconds(1), 5000, 3600}}, ""},
      {"exactly the rate", 0, {{seconds(1), 1024, 600}}, ""},
      {"500 bytes a second in reads that each end soon", 0, {{seconds(8), 4096, 9}}, trickle},
      {"15 bytes a second, within the first window", 0, {{seconds(1), 15, 59}}, ""},
      {"15 bytes a second past it", 0, {{seconds(1), 15, 61}}, trickle},
      {"a burst that carries its window", 0, {{milliseconds(100), 70000}, {seconds(59), 0}}, ""},
      {"the silence after it",
       0,
       {{milliseconds(100), 70000}, {seconds(59), 0}, {milliseconds(1200), 0}},
       trickle},
      {"bursts every half minute", 0, {{seconds(30), 40000, 10}}, ""},
      {"a known size within its time", 200000, {{seconds(1), 2000, 150}}, ""},
      {"a known size past its time",
       200000,
       {{seconds(1), 2000, 256}},
       "Operation too slow. 200000 bytes not transferred within 256 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TransferLimits limits;
    limits.expected_size = c.expected_size;
    StallWatch watch(limits);
    Time now{};
    bool stalled = false;
    for (const Wait& wait : c.waits) {
      for (int i = 0; i < wait.repeat && !stalled; ++i) {
        // The reader works for a while between waits; that never counts.
        now += seconds(3);
        watch.BeginWait(now);
        now += wait.length;
        watch.Arrived(wait.bytes, now);
        stalled = watch.Stalled(now);
      }
    }
    EXPECT_EQ(stalled ? watch.Reason() : "", c.reason);
  }
}

TEST(StallWatchTest, TheAnnouncedLengthSetsTheDeadlineAndARestartForgetsEverything) {
  StallWatch watch(Limits(10, 1000));
  Time now{};
  watch.BeginWait(now);
  watch.Announce(50000);  // 10 s of window and 50 s of transfer
  for (int i = 0; i < 60; ++i) {
    now += seconds(1);
    watch.Arrived(1000, now);
    ASSERT_FALSE(watch.Stalled(now)) << i;
  }
  now += seconds(1);
  watch.Arrived(1000, now);
  EXPECT_TRUE(watch.Stalled(now));
  EXPECT_EQ(watch.Reason(), "Operation too slow. 50000 bytes not transferred within 60 seconds");
  watch.Restart();
  watch.BeginWait(now);
  EXPECT_FALSE(watch.Stalled(now + seconds(9)));
  EXPECT_TRUE(watch.Stalled(now + seconds(10)));
}

TEST(TransferTextsTest, HostsSplitIntoNameAndPort) {
  struct Case {
    const char* host;
    bool ok;
    const char* name;
    uint16_t port;
  } cases[] = {
      {"patch.example", true, "patch.example", 0},
      {"127.0.0.1:18080", true, "127.0.0.1", 18080},
      {"host:65535", true, "host", 65535},
      {"host:0", false, "host", 0},
      {"host:65536", false, "host", 0},
      {"host:", false, "host", 0},
      {"host:8o", false, "host", 0},
      {"::1", true, "::1", 0},  // an IPv6 literal carries no port
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    std::string name;
    uint16_t port = 1;
    EXPECT_EQ(SplitHostPort(c.host, &name, &port), c.ok);
    EXPECT_EQ(name, c.name);
    if (c.ok) {
      EXPECT_EQ(port, c.port);
    }
  }
}

TEST(TransferTextsTest, PathsAreEncodedForTheirKind) {
  EXPECT_EQ(EncodeUrlPath("/p/a b.zip", PathKind::kHttp), "/p/a%20b.zip");
  EXPECT_EQ(EncodeUrlPath("/info.txt?x=1%202", PathKind::kHttp), "/info.txt?x=1%202");
  EXPECT_EQ(EncodeUrlPath("/a\r\nHost: x", PathKind::kHttp), "/a%0D%0AHost:%20x");
  EXPECT_EQ(EncodeUrlPath("/a#b", PathKind::kHttp), "/a%23b");
  EXPECT_EQ(EncodeUrlPath("/pub/a?b%.zip", PathKind::kFtp), "/pub/a%3Fb%25.zip");
  EXPECT_EQ(EncodeUrlPath("/\xC3\xA9.zip", PathKind::kFtp), "/%C3%A9.zip");
}

}  // namespace
}  // namespace vx::platform
