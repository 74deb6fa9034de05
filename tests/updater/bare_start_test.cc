// The real updater started where it cannot do its work: in a folder without
// a game, on a display that cannot be opened, with settings it does not know.
// Each run ends by itself, quickly, with its exit status and one line saying why.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/publish/publish_fixture.h"
#include "tests/support/updater_test.h"
#include "tests/updater/program_run.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

class BareStartTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    fs::copy_file(VXUPDATE_EXE, root_ + "/vxupdate.exe");
  }
  // The environment given whole: no display unless the case names one.
  std::map<std::string, std::string> Environment() const {
    return {{"PATH", "/usr/bin:/bin"},
            {"HOME", scratch_},
            {"XDG_DATA_HOME", scratch_ + "/share"},
            {"VXUPDATE_MACHINE_HIVE", scratch_ + "/machine.sqlite"},
            {"VXUPDATE_USER_HIVE", scratch_ + "/user.sqlite"},
            {"VXUPDATE_LOCK_DIR", scratch_ + "/locks"}};
  }
  std::unique_ptr<testing::ProgramRun> Run(std::map<std::string, std::string> environment,
                                           const std::vector<std::string>& args = {"--json"}) {
    std::vector<std::string> argv = {"./vxupdate.exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run =
        std::make_unique<testing::ProgramRun>(root_ + "/vxupdate.exe", argv, environment, root_,
                                              scratch_ + "/run" + std::to_string(++runs_));
    EXPECT_TRUE(run->started());
    return run;
  }
  std::set<std::string> FolderEntries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  int runs_ = 0;
};

TEST_F(BareStartTest, AFolderWithoutAGameIsLeftAsItWas) {
  Put("RTP00001", "not the engine's: a file of the user's own");
  // The third start would clean up after a pending restart in a game folder.
  for (int run = 0; run < 3; ++run) {
    auto updater = Run(Environment(), {"--json", "--update"});
    EXPECT_EQ(updater->Wait(), 5) << updater->Errors();
    const std::string output = updater->Output();
    EXPECT_NE(output.find("\"kind\":\"none\""), std::string::npos) << output;
    EXPECT_NE(output.find("The game is not installed. You must install the game!"),
              std::string::npos);
  }
  EXPECT_EQ(FolderEntries(), (std::set<std::string>{"vxupdate.exe", "RTP00001"}));
  EXPECT_FALSE(fs::exists(scratch_ + "/machine.sqlite"));
}

// Qt would end the process (SIGABRT) on a display it cannot open; the
// console stands in and says why on one line of standard error.
TEST_F(BareStartTest, ADisplayThatCannotBeOpenedGivesTheConsole) {
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string reason;
  } kCases[] = {
      {"StaleDisplay", {{"DISPLAY", ":987"}}, "the X display \":987\" cannot be opened"},
      {"WaylandWithoutServer",
       {{"WAYLAND_DISPLAY", "wayland-77"}, {"XDG_RUNTIME_DIR", scratch_}},
       "the Wayland display \"wayland-77\" cannot be opened"},
      {"WindowWithoutDisplay",
       {{"VXUPDATE_FRONTEND", "window"}},
       "VXUPDATE_FRONTEND=window, but no display is named (DISPLAY, WAYLAND_DISPLAY)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> environment = Environment();
    environment.insert(c.environment.begin(), c.environment.end());
    auto updater = Run(environment, {"--json", "--update"});
    EXPECT_EQ(updater->Wait(), 5) << updater->Errors();
    EXPECT_EQ(updater->Errors(), "vxupdate: running as a console program: " + c.reason + "\n");
    // The console's event stream, whole.
    EXPECT_NE(updater->Output().find("{\"event\":\"exit\",\"code\":5}"), std::string::npos);
  }
}

TEST_F(BareStartTest, SettingsWithUnknownValuesAreRefusedAsOptionsAre) {
  const struct {
    std::string variable, value, message;
  } kCases[] = {
      {"VXUPDATE_EVENTS", "JSON", "vxupdate: VXUPDATE_EVENTS takes json, not \"JSON\"\n"},
      {"VXUPDATE_OFFER", "maybe",
       "vxupdate: VXUPDATE_OFFER takes get, web or no (with \",never\"), not \"maybe\"\n"},
      {"VXUPDATE_FRONTEND", "windw",
       "vxupdate: VXUPDATE_FRONTEND takes console or window, not \"windw\"\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.variable);
    std::map<std::string, std::string> environment = Environment();
    environment[c.variable] = c.value;
    auto updater = Run(environment, {});
    EXPECT_EQ(updater->Wait(), 1);
    EXPECT_EQ(updater->Errors(), c.message);
    EXPECT_EQ(updater->Output(), "");
  }
}

}  // namespace
}  // namespace vx
