/*
 * Runs the console front end from start to finish against faked session steps and checks the exit
 * code, the sessions begun and the events written. A test first arranges options_, steps_,
 * g_session or the registry, then calls RunConsole, which builds the window and the run and waits
 * for the worker before it returns. Results are read back from out_ through Events and from the
 * noted step calls through Sessions. A table holds the plain endings; two more tests cover a
 * repeated close request and a person typing answers.
 */
#include "ui/console/console_run.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/registry.h"
#include "records/installation_context.h"
#include "records/session_flags.h"
#include "session/launch.h"
#include "tests/session/session_fakes.h"
#include "tests/support/time_scale.h"
#include "tests/support/updater_test.h"
#include "tests/ui/typed_lines.h"

namespace vx {
namespace {

using platform::Hive;
using platform::Reg;

// The members are public because the functions in kExitCases are not part of the class and set
// them from outside.
class ConsoleRunTest : public testing::UpdaterTest {
 public:
  void SetUp() override {
    UpdaterTest::SetUp();
    MakeGameFolder();
    Reg().WriteText(Hive::kLocalMachine, kGameKey, "Location", root_);
    out_ = std::tmpfile();
  }
  void TearDown() override {
    WaitForTheWorker();
    std::fclose(out_);
    UpdaterTest::TearDown();
  }
  // Runs the window as the console program does; returns the exit code.
  int RunConsole(std::deque<std::string> typed = {}, bool interactive = false) {
    testing::TypedLines lines(std::move(typed));
    ui::ConsoleStreams streams;
    streams.out = out_;
    // Both streams share one file, so in a JSON run a stray plain line on err would make the parse
    // in Events throw.
    streams.err = out_;
    streams.json = !interactive;
    streams.input = interactive ? &lines : nullptr;
    ui::ConsoleWindow window(streams);
    platform::ScopedService<UpdaterWindow> shown(MainWindowSlot(), &window);
    ui::ConsoleRun run(window, options_, &lines);
    // Lets a step callback reach the run to call RequestClose; it is null again once Run has
    // returned.
    run_ = &run;
    int code = run.Run();
    run_ = nullptr;
    // After a second close request Run returns while the worker is still busy. Waiting here keeps
    // window, lines and the filled slot alive until the worker has finished.
    WaitForTheWorker();
    return code;
  }
  void MakeHiveReadOnly() { files_.SetReadOnly(scratch_ + "/machine.sqlite"); }
  void LeaveRestartEntry() { Put("RTP00001", "x"); }
  static void WaitForTheWorker() {
    SessionStatus status = CurrentSessionStatus();
    testing::WaitUntil([&] { return !(status = WaitForSessionStatus(status, 20)).running; },
                       std::chrono::seconds(10), std::chrono::milliseconds(0));
  }
  static void WaitFor(const std::function<bool()>& condition) {
    testing::WaitUntil(condition, std::chrono::seconds(5));
  }
  std::vector<nlohmann::json> Events() {
    std::fflush(out_);
    std::rewind(out_);
    std::vector<nlohmann::json> events;
    // A line must fit this buffer: fgets would split a longer one, and the first piece would not
    // parse.
    char line[65536];
    while (std::fgets(line, sizeof line, out_)) events.push_back(nlohmann::json::parse(line));
    return events;
  }
  // Counts since the start of the test, not since the last RunConsole, because steps_ lives as
  // long as the fixture.
  int Sessions() {
    int n = 0;
    for (const std::string& call : steps_.calls) n += call == "find local";
    return n;
  }

  FILE* out_;
  ui::ConsoleOptions options_;
  ui::ConsoleRun* run_ = nullptr;
  testing::FakeSteps steps_;
  testing::FakeKeys keys_;
  testing::ScriptedSystem system_;
};

struct ExitCase {
  const char* name;
  // A plain function pointer, so the lambdas capture nothing and get the fixture as an argument.
  void (*arrange)(ConsoleRunTest&);
  int code;
  int sessions;
};

const ExitCase kExitCases[] = {
    {"NothingAsked", [](ConsoleRunTest&) {}, ui::kExitComplete, 0},
    {"UpdateOption", [](ConsoleRunTest& t) { t.options_.update = true; }, ui::kExitComplete, 1},
    {"AutoMode", [](ConsoleRunTest&) { g_session.AutoMode = true; }, ui::kExitComplete, 1},
    {"SelfUpdateFails",
     [](ConsoleRunTest& t) {
       t.options_.update = true;
       t.steps_.self_update = false;
     },
     ui::kExitStepFailed, 1},
    {"NoConnection",
     [](ConsoleRunTest& t) {
       t.options_.update = true;
       t.steps_.connected = false;
       Reg().WriteNumber(Hive::kCurrentUser, kAutodialKey, "EnableAutodial", 0);
     },
     ui::kExitNotConnected, 1},
    {"CancelDuringAPatchStep",
     [](ConsoleRunTest& t) {
       t.options_.update = true;
       // Called during the patch step. Waiting for AbortRequested makes sure the abort is known
       // before the step reports its failure, so the expected code is kExitAborted and not
       // kExitStepFailed.
       t.steps_.during_patch = [&t] {
         t.run_->RequestClose();
         ConsoleRunTest::WaitFor([] { return g_session.AbortRequested.load(); });
       };
       t.steps_.patches = {{false, false}};
     },
     ui::kExitAborted, 1},
    {"NoWriteAccess",
     [](ConsoleRunTest& t) {
       t.options_.update = true;
       t.MakeHiveReadOnly();
     },
     ui::kExitImpossible, 0},
    {"AnotherInstance", [](ConsoleRunTest&) { g_session.ToolsetMutexExisted = true; },
     ui::kExitGameRunning, 0},
    {"PendingRestart", [](ConsoleRunTest& t) { t.LeaveRestartEntry(); }, ui::kExitRestartPending,
     0},
    {"FailedSelfUpdateRestart", [](ConsoleRunTest&) { g_session.RestartResult = 2073; },
     ui::kExitStepFailed, 0},
};

class ConsoleExitTest : public ConsoleRunTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ConsoleExitTest, TheCodeSaysHowTheRunEnded) {
  const ExitCase& c = GetParam();
  c.arrange(*this);
  EXPECT_EQ(RunConsole(), c.code);
  EXPECT_EQ(Sessions(), c.sessions);
  std::vector<nlohmann::json> events = Events();
  ASSERT_FALSE(events.empty());
  if (c.sessions) {
    bool ended = false;
    for (const auto& event : events) {
      // Assigned rather than accumulated, so the last session_end decides.
      if (event["event"] == "session_end") ended = event["code"] == c.code;
    }
    EXPECT_TRUE(ended);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ConsoleExitTest, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleRunTest, ASecondCloseRequestEndsTheWindowUnderTheRunningWorker) {
  options_.update = true;
  std::atomic<bool> release{false};
  steps_.during_patch = [&] {
    run_->RequestClose();
    run_->RequestClose();
    WaitFor([&] { return release.load(); });
  };
  // Frees the patch step only after the window has closed, which shows that Run did not wait for
  // the worker. The thread uses release by reference and must be joined before the test returns.
  std::thread releaser([&] {
    WaitFor([] { return WindowClosed(); });
    release = true;
  });
  EXPECT_EQ(RunConsole(), ui::kExitAborted);
  releaser.join();
  EXPECT_TRUE(g_session.AbortRequested);
}

TEST_F(ConsoleRunTest, APersonAtTheTerminalIsAskedAndMayTryAgain) {
  // "no": nothing happens.
  EXPECT_EQ(RunConsole({"no"}, true), ui::kExitComplete);
  EXPECT_EQ(Sessions(), 0);

  // "yes", a failed step, "yes" again, and a complete session.
  steps_.patches = {{false, false}};
  // "maybe" is no answer, so the question comes again; "yes" starts the session that fails and "y"
  // the one that completes. The earlier "no" added nothing to the count, hence 2.
  EXPECT_EQ(RunConsole({"maybe", "yes", "y"}, true), ui::kExitComplete);
  EXPECT_EQ(Sessions(), 2);
}

}  // namespace
}  // namespace vx
