#include "ui/console/console_window.h"
#include "ui/front_end.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>

#include "tests/support/updater_test.h"

namespace vx {
namespace {

class ConsoleWindowTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    in_ = std::tmpfile();
    env_.UnsetEnv("VXUPDATE_ANSWER");
  }
  void TearDown() override {
    std::fclose(out_);
    std::fclose(err_);
    std::fclose(in_);
    env_.UnsetEnv("VXUPDATE_ANSWER");
    env_.UnsetEnv("VXUPDATE_SHIFT");
    UpdaterTest::TearDown();
  }
  static std::string Contents(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
  }
  FILE* out_;
  FILE* err_;
  FILE* in_;
};

TEST_F(ConsoleWindowTest, LogLinesArePlainTextWhenNotATerminal) {
  ui::ConsoleWindow window(out_, err_, in_);
  window.AppendLogLine("Your game version is: 1.23 English\r\n", kWhite);
  window.AppendLogLine("Checksum failed: x", kRed);
  window.SetCurrentPercent(50);  // no bars without a terminal
  EXPECT_EQ(Contents(out_), "Your game version is: 1.23 English\n\nChecksum failed: x\n");
  EXPECT_EQ(Contents(err_), "");
}

TEST_F(ConsoleWindowTest, MessageBoxesWithoutATerminalTakeTheSettingOrTheFirstButton) {
  ui::ConsoleWindow window(out_, err_, in_);
  EXPECT_EQ(window.ShowMessageBox("Continue?", "Low disk space warning", MessageBoxButtons::kYesNo,
                                  MessageBoxIcon::kQuestion),
            MessageBoxResult::kYes);
  env_.SetEnv("VXUPDATE_ANSWER", "no");
  EXPECT_EQ(
      window.ShowMessageBox("Continue?", "", MessageBoxButtons::kYesNo, MessageBoxIcon::kQuestion),
      MessageBoxResult::kNo);
  // An answer that the box does not offer gives its first button.
  EXPECT_EQ(window.ShowMessageBox("Note", "", MessageBoxButtons::kOk, MessageBoxIcon::kNone),
            MessageBoxResult::kOk);
  EXPECT_EQ(Contents(out_), "[Low disk space warning] Continue?\nContinue?\nNote\n");
}

TEST_F(ConsoleWindowTest, EnvironmentKeysStandForShiftAndCtrl) {
  ui::EnvironmentKeyboard keys;
  EXPECT_FALSE(keys.ShiftHeld());
  env_.SetEnv("VXUPDATE_SHIFT", "1");
  EXPECT_TRUE(keys.ShiftHeld());
  EXPECT_FALSE(keys.CtrlHeld());
}

TEST_F(ConsoleWindowTest, ProgressNumbersFollowTheBarRules) {
  ui::ConsoleWindow window(out_, err_, in_);
  window.SetCurrentRange(200);
  window.SetCurrentPercent(50);
  EXPECT_EQ(window.Progress(ProgressBar::kCurrent).position, 100);
  window.SetCurrentRange(2);
  window.StepCurrent();
  window.StepCurrent();
  window.StepCurrent();  // position + 1 would pass the maximum
  EXPECT_EQ(window.Progress(ProgressBar::kCurrent).position, 2);
  window.SetOverallRange(10);
  window.SetOverallPos(4);
  EXPECT_EQ(window.Progress(ProgressBar::kOverall).position, 4);
  EXPECT_EQ(window.Progress(ProgressBar::kOverall).maximum, 10);
}

TEST_F(ConsoleWindowTest, BarsRepaintOnlyWhenTheirNumbersChange) {
  window_.SetCurrentRange(100);
  window_.SetCurrentPercent(50);
  window_.SetCurrentPercent(50);
  window_.SetOverallPos(0);
  auto paints = window_.paints();
  ASSERT_EQ(paints.size(), 2u);
  EXPECT_EQ(paints[1].second.position, 50);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST(FrontEndTest, ConsoleWithoutDisplayOrWhenAskedFor) {
  using ui::FrontEnd;
  EXPECT_EQ(ui::ChooseFrontEnd("", false, true), FrontEnd::kConsole);
  EXPECT_EQ(ui::ChooseFrontEnd("", true, true), FrontEnd::kWindow);
  EXPECT_EQ(ui::ChooseFrontEnd("console", true, true), FrontEnd::kConsole);
  EXPECT_EQ(ui::ChooseFrontEnd("window", false, true), FrontEnd::kWindow);
  EXPECT_EQ(ui::ChooseFrontEnd("window", true, false), FrontEnd::kConsole);
}

}  // namespace
}  // namespace vx
