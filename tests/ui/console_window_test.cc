/*
 * Checks what the console front end writes, which answers it takes and when it is chosen over a
 * graphical window. Most window tests build a ConsoleWindow on the temporary files out_ and err_,
 * call it directly, and read the files back as text through Contents or as JSON through Events.
 * Answers come from typed lines when an input is given and otherwise from VXUPDATE_ variables set
 * through env_. The option and front-end tests need no window: they run tables of inputs through
 * the parsing and choosing functions, with FakeDisplays in place of real displays.
 */
#include "ui/console/console_window.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <deque>
#include <sstream>

#include "platform/shell.h"
#include "records/session_flags.h"
#include "tests/support/recording_shell.h"
#include "tests/support/updater_test.h"
#include "tests/ui/typed_lines.h"
#include "ui/console/console_options.h"
#include "ui/console/console_settings.h"
#include "ui/front_end.h"

namespace vx {
namespace {

using json = nlohmann::ordered_json;

// Keeps output and errors in separate files, so a test can show that log lines went to one and
// bars to the other.
class ConsoleWindowTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    out_ = std::tmpfile();
    err_ = std::tmpfile();
  }
  void TearDown() override {
    std::fclose(out_);
    std::fclose(err_);
    UpdaterTest::TearDown();
  }
  // Without an input the window has nobody to ask and falls back on settings or defaults. Bars and
  // the meter are not set here; tests that need them add them to the result.
  ui::ConsoleStreams Streams(ui::LineSource* input = nullptr, bool json = false) {
    ui::ConsoleStreams streams;
    streams.out = out_;
    streams.err = err_;
    streams.input = input;
    streams.json = json;
    return streams;
  }
  // Returns everything written since the file was opened, not just what is new, so a later call
  // repeats the earlier text. Reading on to the end of the file matters: C allows a write straight
  // after a read on such a stream only if the read met the end, and the window may write again
  // afterwards.
  static std::string Contents(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
  }
  // Every line of the output, parsed; a line that is not JSON fails the test.
  std::vector<json> Events() {
    std::vector<json> events;
    std::istringstream lines(Contents(out_));
    for (std::string line; std::getline(lines, line);) {
      events.push_back(json::parse(line));
    }
    return events;
  }
  FILE* out_;
  FILE* err_;
  // The tests look for the file size line in the output and for the address in the offer event and
  // in the list of opened pages.
  ContentOffer offer_{"VXUpdate",
                      "The new package \"Tharn\" is now available for download.",
                      "Never notify me about this file again.",
                      "Get It Now",
                      "Go To Web Page",
                      "http://example.org/tharn",
                      "No Thanks",
                      "File Size: 2 KB",
                      "Estimated time to download at 56K: 1 second"};
};

TEST_F(ConsoleWindowTest, LogLinesArePlainTextWhenNotATerminal) {
  ui::ConsoleWindow window(Streams());
  // The carriage return is dropped, the line feed is kept and the window adds its own, so this
  // text is followed by a blank line. The next text has no line end and gets just one.
  window.AppendLogLine("Your game version is: 1.23 English\r\n", kWhite);
  window.AppendLogLine("Checksum failed: x", kRed);
  window.SetCurrentPercent(50);  // no bars without a terminal
  EXPECT_EQ(Contents(out_), "Your game version is: 1.23 English\n\nChecksum failed: x\n");
  EXPECT_EQ(Contents(err_), "");
}

// Control bytes must come out as visible \x escapes, while printable UTF-8 such as é stays as it
// is. The literal is split before "31m" because a hex escape takes in all hex digits after it, so
// 9b31 would be read as one number.
TEST_F(ConsoleWindowTest, ControlCharactersFromOutsideTextCannotReachTheTerminal) {
  // A name from a patch that would overwrite the line with a fake success,
  // ring the bell and retitle the terminal; C1's CSI as UTF-8; a readable name.
  const std::string hostile =
      "data\\x.bif\r\x1b[2K\x1b[32mPatch applied\x07\x1b]0;owned\x07 \xc2\x9b"
      "31m";
  ui::ConsoleWindow window(Streams());
  window.AppendLogLine("Patching file: " + hostile, kRed);
  window.AppendLogLine("Patching file: données\\épée.bif", kWhite);
  // The body and the caption are both escaped. A carriage return before a line feed is part of a
  // line break and vanishes, unlike the lone one in the hostile name, which is shown as \x0d.
  window.ShowMessageBox("Notes:\r\nline\x1b[1A", "patch\x1b", MessageBoxButtons::kOk,
                        MessageBoxIcon::kNone);
  EXPECT_EQ(Contents(out_),
            "Patching file: data\\x.bif\\x0d\\x1b[2K\\x1b[32mPatch applied\\x07\\x1b]0;owned"
            "\\x07 \\xc2\\x9b31m\n"
            "Patching file: données\\épée.bif\n"
            "[patch\\x1b] Notes:\nline\\x1b[1A\n");

  // The event stream carries the text itself; JSON escapes what it must.
  std::freopen(nullptr, "w+", out_);
  // The file has just been reopened for writing and is empty again; the plain lines from above
  // would not parse as JSON.
  ui::ConsoleWindow events(Streams(nullptr, /*json=*/true));
  events.AppendLogLine("Patching file: " + hostile, kRed);
  EXPECT_EQ(Events().at(0)["text"], "Patching file: " + hostile);
}

TEST_F(ConsoleWindowTest, MessageBoxesWithoutATerminalTakeTheSettingOrTheFirstButton) {
  ui::ConsoleWindow window(Streams());
  EXPECT_EQ(window.ShowMessageBox("Continue?", "Low disk space warning", MessageBoxButtons::kYesNo,
                                  MessageBoxIcon::kQuestion),
            MessageBoxResult::kYes);
  // The setting is looked up for each box, so the window made before this change follows it.
  env_.SetEnv("VXUPDATE_ANSWER", "no");
  EXPECT_EQ(
      window.ShowMessageBox("Continue?", "", MessageBoxButtons::kYesNo, MessageBoxIcon::kQuestion),
      MessageBoxResult::kNo);
  // An answer that the box does not offer gives its first button, and a
  // debug line says which.
  EXPECT_EQ(window.ShowMessageBox("Note", "", MessageBoxButtons::kOk, MessageBoxIcon::kNone),
            MessageBoxResult::kOk);
  // An empty caption leaves out the brackets too. The refused "no" on the OK box left no debug
  // line, as DebugMode was not yet set.
  EXPECT_EQ(Contents(out_), "[Low disk space warning] Continue?\nContinue?\nNote\n");
  // The debug line is written through the main window slot, so the window has to be registered
  // there, and DebugMode set, before the next box is shown.
  platform::ScopedService<UpdaterWindow> shown(MainWindowSlot(), &window);
  g_session.DebugMode = true;
  env_.SetEnv("VXUPDATE_ANSWER", "cancel");
  EXPECT_EQ(
      window.ShowMessageBox("Go on?", "", MessageBoxButtons::kYesNo, MessageBoxIcon::kQuestion),
      MessageBoxResult::kYes);
  EXPECT_NE(Contents(out_).find(
                "The answer \"cancel\" is not a button of this box; taken: yes\nGo on?\n"),
            std::string::npos);
}

// The settings that are also options refuse the values the options refuse,
// naming the variable; empty ones count as unset.
TEST_F(ConsoleWindowTest, SettingsWithValuesTheConsoleDoesNotKnowAreRefused) {
  // Case matters for some settings and not for others: "JSON" is refused as an event format, but
  // "Retry" passes as an answer. The Shift and Ctrl switches accept 1 and refuse "yes" and "2".
  const struct {
    const char* variable;
    const char* value;
    bool ok;
  } kCases[] = {
      {"VXUPDATE_EVENTS", "json", true},     {"VXUPDATE_EVENTS", "JSON", false},
      {"VXUPDATE_EVENTS", "", true},         {"VXUPDATE_OFFER", "web,never", true},
      {"VXUPDATE_OFFER", "maybe", false},    {"VXUPDATE_ANSWER", "Retry", true},
      {"VXUPDATE_ANSWER", "perhaps", false}, {"VXUPDATE_SHIFT", "1", true},
      {"VXUPDATE_SHIFT", "yes", false},      {"VXUPDATE_CTRL", "2", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    env_.SetEnv(c.variable, c.value);
    std::string error;
    EXPECT_EQ(ui::CheckConsoleSettings(&error), c.ok);
    if (!c.ok) {
      // The variable must open the message and the refused value must stand in quotes, as in:
      // VXUPDATE_EVENTS takes json, not "JSON".
      EXPECT_EQ(error.find(std::string(c.variable) + " takes "), 0u) << error;
      EXPECT_NE(error.find(std::string("not \"") + c.value + "\""), std::string::npos) << error;
    }
    // The check is not told which variable to look at, so a bad value left behind would spoil
    // later rows: VXUPDATE_OFFER=maybe would make the row with VXUPDATE_ANSWER=Retry fail.
    env_.UnsetEnv(c.variable);
  }
}

// Typed answers may be a first letter, in either case and with spaces around it. A word that the
// box does not offer, such as "yes" for OK and Cancel, brings the question again. When the input
// ends, the box takes Cancel or No, whereas a box with no input at all takes its first button.
TEST_F(ConsoleWindowTest, MessageBoxesOnATerminalAskUntilTheyGetAnAnswer) {
  const struct {
    std::deque<std::string> typed;
    MessageBoxButtons buttons;
    MessageBoxResult answer;
  } cases[] = {
      {{"maybe", "N"}, MessageBoxButtons::kYesNo, MessageBoxResult::kNo},
      {{""}, MessageBoxButtons::kOkCancel, MessageBoxResult::kOk},  // Enter: the first button
      {{"yes", "cancel"}, MessageBoxButtons::kOkCancel, MessageBoxResult::kCancel},
      {{}, MessageBoxButtons::kOkCancel, MessageBoxResult::kCancel},  // cut short: Cancel
      {{}, MessageBoxButtons::kYesNo, MessageBoxResult::kNo},
      {{" r "}, MessageBoxButtons::kRetryCancel, MessageBoxResult::kRetry},
  };
  env_.SetEnv("VXUPDATE_ANSWER", "ok");  // a person is there: the setting is not used
  for (const auto& c : cases) {
    // Each case gets its own copy of the lines, so answers left over cannot reach the next box.
    testing::TypedLines typed(c.typed);
    ui::ConsoleWindow window(Streams(&typed));
    EXPECT_EQ(window.ShowMessageBox("Go on?", "", c.buttons, MessageBoxIcon::kQuestion), c.answer);
  }
}

TEST_F(ConsoleWindowTest, OffersAreAskedOnATerminalAndTakeTheSettingOtherwise) {
  // Notes the addresses that would be opened, so the "web" answer can be checked without a
  // browser.
  testing::RecordingShell shell;
  {
    ui::ConsoleWindow window(Streams());
    ContentOfferAnswer answer = window.OfferOptionalContent(offer_);
    EXPECT_EQ(answer.result, 2);  // nobody to ask: declined, not silenced
    EXPECT_EQ(answer.never_notify, 0);
    env_.SetEnv("VXUPDATE_OFFER", "get,never");
    answer = window.OfferOptionalContent(offer_);
    // Result 1 stands for getting the package and 2 for declining it; the word after the comma
    // ticks the check box.
    EXPECT_EQ(answer.result, 1);
    EXPECT_EQ(answer.never_notify, 1);
  }
  {
    // "later" is not understood and the question is repeated; "web" opens the page and then counts
    // as declined, with result 2; "yes" answers the check box. VXUPDATE_OFFER is still "get,never"
    // from the block above, so a result of 2 also shows that typed answers win over the setting.
    testing::TypedLines typed({"later", "web", "yes"});
    ui::ConsoleWindow window(Streams(&typed));
    ContentOfferAnswer answer = window.OfferOptionalContent(offer_);
    EXPECT_EQ(answer.result, 2);
    EXPECT_EQ(answer.never_notify, 1);
    EXPECT_EQ(shell.opened, std::vector<std::string>{"http://example.org/tharn"});
  }
  {
    testing::TypedLines typed({"get"});  // no answer to the check box: not ticked
    ui::ConsoleWindow window(Streams(&typed));
    ContentOfferAnswer answer = window.OfferOptionalContent(offer_);
    EXPECT_EQ(answer.result, 1);
    EXPECT_EQ(answer.never_notify, 0);
  }
  EXPECT_NE(Contents(out_).find("File Size: 2 KB"), std::string::npos);
}

TEST_F(ConsoleWindowTest, TheEventStreamHoldsOneObjectALine) {
  // The transfer side writes the file name and byte count here and the window reads them when it
  // reports progress. The meter is declared before the window because the window keeps using it.
  ui::TransferMeter meter;
  ui::ConsoleStreams streams = Streams(nullptr, /*json=*/true);
  streams.meter = &meter;
  ui::ConsoleWindow window(streams);
  window.AppendLogLine("Your game version is: 1.10.1115 English\r\n", kWhite);
  // A JSON string must be valid UTF-8, so the stray byte is replaced by U+FFFD, whose three bytes
  // ef bf bd are expected below.
  window.AppendLogLine("Checksum failed: \xff", kRed);  // not UTF-8
  window.AppendLogLine("a debug line", kYellow);
  env_.SetEnv("VXUPDATE_ANSWER", "cancel");
  window.ShowMessageBox("Space?", "Low", MessageBoxButtons::kOkCancel, MessageBoxIcon::kWarning);
  env_.SetEnv("VXUPDATE_OFFER", "get");
  window.OfferOptionalContent(offer_);
  // Begin, Add and End write no event themselves. Their values appear in the next progress event,
  // so the range and the percentage have to be set before End.
  meter.Begin("vxm2_pc_english_from1101115_to1121295.zip");
  meter.Add(4096);
  window.SetCurrentRange(100);
  window.SetCurrentPercent(42);
  meter.End();
  window.SetStatusText("Your game version is: 1.12.1295 English");

  std::vector<json> events = Events();
  // Three log lines, a box, an offer, two progress events and a status make eight. The assertion
  // stops the test here, before the indexes below could run past the end.
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[0]["event"], "log");
  // The line break of the text itself is kept, shortened to a line feed, but no second one is
  // added as in plain output.
  EXPECT_EQ(events[0]["text"], "Your game version is: 1.10.1115 English\n");
  EXPECT_EQ(events[0]["colour"], "white");
  EXPECT_EQ(events[1]["colour"], "red");
  EXPECT_EQ(events[1]["text"], "Checksum failed: \xef\xbf\xbd");
  EXPECT_EQ(events[2]["colour"], "yellow");
  EXPECT_EQ(events[3]["event"], "message_box");
  EXPECT_EQ(events[3]["caption"], "Low");
  EXPECT_EQ(events[3]["buttons"], "ok_cancel");
  EXPECT_EQ(events[3]["answer"], "cancel");
  EXPECT_EQ(events[4]["event"], "offer");
  EXPECT_EQ(events[4]["answer"], "get");
  // The setting was "get" without ",never", so the check box counts as not ticked.
  EXPECT_EQ(events[4]["never_notify"], false);
  EXPECT_EQ(events[4]["url"], "http://example.org/tharn");
  EXPECT_EQ(events[5]["event"], "progress");  // the range
  EXPECT_EQ(events[6]["bar"], "current");
  EXPECT_EQ(events[6]["position"], 42);
  // With a maximum of 100 the percentage and the position are the same number;
  // ProgressNumbersFollowTheBarRules has a case where they differ.
  EXPECT_EQ(events[6]["maximum"], 100);
  EXPECT_EQ(events[6]["file"], "vxm2_pc_english_from1101115_to1121295.zip");
  EXPECT_EQ(events[6]["bytes"], 4096);
  EXPECT_EQ(events[7]["event"], "status");
  EXPECT_EQ(events[7]["text"], "Your game version is: 1.12.1295 English");
  EXPECT_EQ(Contents(err_), "");
}

TEST_F(ConsoleWindowTest, TheBarsShowTheFileAndTheSpeedOnATerminal) {
  ui::TransferMeter meter;
  ui::ConsoleStreams streams = Streams();
  streams.bars = true;
  streams.meter = &meter;
  ui::ConsoleWindow window(streams);
  window.AppendLogLine("Patching File data\\common.bin", kWhite);
  // One step of four is 25%, which fills 5 of the 20 cells in the bar.
  window.SetOverallRange(4);
  window.SetOverallPos(1);
  std::string bars = Contents(err_);
  EXPECT_NE(bars.find("[#####               ] 25%"), std::string::npos) << bars;
  // Log lines go to out_, so a file name found in err_ must have been drawn with the bars. With no
  // transfer begun, it can come only from the "Patching File" line.
  EXPECT_NE(bars.find("data\\common.bin"), std::string::npos) << bars;

  meter.Begin("tharn.zip");
  meter.Add(3 * 1024 * 1024);
  meter.SetTotal(6 * 1024 * 1024);
  window.SetCurrentRange(100);
  window.SetCurrentPercent(50);
  bars = Contents(err_);
  // Checked before the log line that also mentions tharn.zip, so here the name can come only from
  // the meter.
  EXPECT_NE(bars.find("tharn.zip"), std::string::npos) << bars;
  // A log line clears the bars first and draws them again after it.
  window.AppendLogLine("Downloading tharn.zip", kWhite);
  // The clearing and redrawing must stay on err_: out_ holds the two log lines and nothing of the
  // bars.
  EXPECT_EQ(Contents(out_), "Patching File data\\common.bin\nDownloading tharn.zip\n");
}

TEST(SpeedTextTest, KilobytesAndMegabytes) {
  EXPECT_EQ(ui::SpeedText(0), "0 KB/s");
  EXPECT_EQ(ui::SpeedText(812 * 1024), "812 KB/s");
  // The value is just under 3.4 times 1048576, so the text has to be rounded; cutting off the
  // digits would give 3.3.
  EXPECT_EQ(ui::SpeedText(3565158), "3.4 MB/s");
}

// The variables are read at each call, so the same object sees Shift change once it is set. Ctrl
// has its own variable and stays up.
TEST_F(ConsoleWindowTest, EnvironmentKeysStandForShiftAndCtrl) {
  ui::EnvironmentKeyboard keys;
  EXPECT_FALSE(keys.ShiftHeld());
  env_.SetEnv("VXUPDATE_SHIFT", "1");
  EXPECT_TRUE(keys.ShiftHeld());
  EXPECT_FALSE(keys.CtrlHeld());
}

TEST_F(ConsoleWindowTest, ProgressNumbersFollowTheBarRules) {
  ui::ConsoleWindow window(Streams());
  // The current bar is set by percentage and scaled to its range: 50% of 200 is position 100. The
  // overall bar takes the position itself, so 4 of 10 stays 4.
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

// Uses the fixture's own window_, which notes its paints, instead of a ConsoleWindow. Four calls
// give two paints: the new range and the move to 50. The repeated 50 and an overall position that
// is already 0 change nothing.
TEST_F(ConsoleWindowTest, BarsRepaintOnlyWhenTheirNumbersChange) {
  window_.SetCurrentRange(100);
  window_.SetCurrentPercent(50);
  window_.SetCurrentPercent(50);
  window_.SetOverallPos(0);
  auto paints = window_.paints();
  ASSERT_EQ(paints.size(), 2u);
  EXPECT_EQ(paints[1].second.position, 50);
}

TEST(ConsoleOptionsTest, OptionsAreTakenOutAndTheWordsLeftInOrder) {
  // Options with two dashes are taken out of the words, while words with one dash, such as -auto,
  // stay in place for the program. --update sets a flag; the other accepted options turn into
  // variables to export, in the order given. An unknown option, an unknown value or a value given
  // to --update refuses the whole line.
  const struct {
    std::vector<std::string> argv;
    bool ok;
    std::vector<std::string> args;
    bool update;
    std::vector<std::pair<std::string, std::string>> exports;
  } cases[] = {
      {{"vxupdate", "--json", "-auto", "--update", "success"},
       true,
       {"vxupdate", "-auto", "success"},
       true,
       {{"VXUPDATE_EVENTS", "json"}}},
      {{"-internal", "--shift", "--ctrl", "--answer=no", "--offer=get,never"},
       true,
       {"-internal"},
       false,
       {{"VXUPDATE_SHIFT", "1"},
        {"VXUPDATE_CTRL", "1"},
        {"VXUPDATE_ANSWER", "no"},
        {"VXUPDATE_OFFER", "get,never"}}},
      {{"vxupdate", "--offer=later"}, false, {}, false, {}},
      {{"vxupdate", "--answer=perhaps"}, false, {}, false, {}},
      {{"vxupdate", "--updat"}, false, {}, false, {}},
      {{"vxupdate", "--update=1"}, false, {}, false, {}},
  };
  for (const auto& c : cases) {
    ui::ConsoleOptions options;
    std::string error;
    // Stops at the first row with the wrong outcome and prints the word after the first, which in
    // the refused rows is the bad option.
    ASSERT_EQ(ui::ParseConsoleOptions(c.argv, &options, &error), c.ok) << c.argv[1];
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      // For a refused line just the error text is checked; the contents of options are left open.
      continue;
    }
    EXPECT_EQ(options.args, c.args);
    EXPECT_EQ(options.update, c.update);
    EXPECT_EQ(options.exports, c.exports);
  }
}

// Displays that open or not, as a table says; every probe is noted.
class FakeDisplays : public ui::DisplayProbe {
 public:
  // What the fake answers is set per test. The plugin is present unless a test removes it, so a
  // test about displays need not mention it.
  bool x11 = false, wayland = false, wayland_plugin = true;
  std::vector<std::string> probed;
  bool OpensX11(std::string_view display) override {
    probed.push_back("x11 " + std::string(display));
    return x11;
  }
  bool OpensWayland(std::string_view path) override {
    probed.push_back("wayland " + std::string(path));
    return wayland;
  }
  // Knows every platform but wayland, which depends on the flag. The question is not added to
  // probed, so that list holds attempts to open a display and nothing else.
  bool HasQtPlatform(std::string_view name) override { return name != "wayland" || wayland_plugin; }
};

// Wayland is tried before X, and each counts only if the environment names it and it opens. In
// XWhenQtLacksWayland both displays open, but without the plugin the choice falls to xcb. In
// NoDisplay the probes would succeed, yet no display is named, so the console is chosen without a
// reason; the same environment with "window" requested does give one.
TEST(FrontEndTest, TheWindowOnlyOnADisplayThatOpens) {
  using ui::FrontEnd;
  const auto none = std::nullopt;
  const struct {
    const char* name;
    const char* requested;
    // In order: the X display, the Wayland display, the runtime folder that holds the Wayland
    // socket, and the Qt platform setting.
    ui::DisplayEnvironment environment;
    bool x11, wayland, wayland_plugin;
    FrontEnd front_end;
    // Empty for the console, and also when the environment already names a Qt platform. With
    // "wayland;xcb" and no Wayland server the window is still chosen, because the second entry
    // opens.
    const char* qt_platform;
    const char* reason;  // a part of it; "" for none
  } kCases[] = {
      {"NoDisplay", "", {none, none, none, none}, true, true, true, FrontEnd::kConsole, "", ""},
      {"X11", "", {":0", none, none, none}, true, false, true, FrontEnd::kWindow, "xcb", ""},
      {"AskedForConsole",
       "console",
       {":0", none, none, none},
       true,
       false,
       true,
       FrontEnd::kConsole,
       "",
       ""},
      {"StaleDisplay",
       "",
       {":987", none, none, none},
       false,
       false,
       true,
       FrontEnd::kConsole,
       "",
       "the X display \":987\" cannot be opened"},
      {"WaylandWithoutServer",
       "",
       {none, "wayland-7", "/run/user/5", none},
       false,
       false,
       true,
       FrontEnd::kConsole,
       "",
       "the Wayland display \"wayland-7\" cannot be opened"},
      {"WaylandWithoutRuntimeFolder",
       "",
       {none, "wayland-7", none, none},
       false,
       true,
       true,
       FrontEnd::kConsole,
       "",
       "XDG_RUNTIME_DIR is not set"},
      {"WaylandBeforeX",
       "",
       {":0", "wayland-0", "/run/user/5", none},
       true,
       true,
       true,
       FrontEnd::kWindow,
       "wayland",
       ""},
      {"XWhenQtLacksWayland",
       "",
       {":0", "wayland-0", "/run/user/5", none},
       true,
       true,
       false,
       FrontEnd::kWindow,
       "xcb",
       ""},
      {"WindowWithoutDisplay",
       "window",
       {none, none, none, none},
       true,
       true,
       true,
       FrontEnd::kConsole,
       "",
       "VXUPDATE_FRONTEND=window, but no display is named"},
      {"WindowOffscreen",
       "window",
       {none, none, none, "offscreen"},
       false,
       false,
       true,
       FrontEnd::kWindow,
       "",
       ""},
      {"QtPlatformListFallsBack",
       "",
       {":0", "wayland-0", "/run/user/5", "wayland;xcb"},
       true,
       false,
       true,
       FrontEnd::kWindow,
       "",
       ""},
      {"QtPlatformThatCannotOpen",
       "",
       {":5", none, none, "xcb"},
       false,
       false,
       true,
       FrontEnd::kConsole,
       "",
       "the X display \":5\" cannot be opened"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeDisplays displays;
    displays.x11 = c.x11;
    displays.wayland = c.wayland;
    displays.wayland_plugin = c.wayland_plugin;
    ui::FrontEndChoice choice = ui::ChooseFrontEnd(c.requested, c.environment, &displays);
    EXPECT_EQ(choice.front_end, c.front_end);
    EXPECT_EQ(choice.qt_platform, c.qt_platform);
    // A reason is compared in part, but where none is expected the text must be empty, so an
    // unwanted explanation fails the row.
    if (*c.reason) {
      EXPECT_NE(choice.reason.find(c.reason), std::string::npos) << choice.reason;
    } else {
      EXPECT_EQ(choice.reason, "");
    }
    EXPECT_EQ(choice.error, "");
  }
  FakeDisplays displays;
  displays.wayland = true;
  ui::ChooseFrontEnd("", {none, "wayland-1", "/run/user/5", none}, &displays);
  // The path is the runtime folder joined with the display name. The exact list also shows that no
  // X display was tried.
  EXPECT_EQ(displays.probed, std::vector<std::string>{"wayland /run/user/5/wayland-1"});
  // Built without a window, or asked for something nobody knows.
  EXPECT_EQ(ui::ChooseFrontEnd("window", {":0", none, none, none}, nullptr).front_end,
            FrontEnd::kConsole);
  // An unknown word is reported as an error that quotes it, even though the X display is named.
  EXPECT_EQ(ui::ChooseFrontEnd("windw", {":0", none, none, none}, &displays).error,
            "VXUPDATE_FRONTEND takes console or window, not \"windw\"");
}

// A console shared with another program means the console front end, unless a window is asked for.
// A window that cannot open gives the console whatever was asked, and a reason is given only when
// the window was requested.
TEST(FrontEndTest, TheWindowsBuildShowsTheWindowUnlessItRunsInASharedConsole) {
  using ui::FrontEnd;
  struct Case {
    const char* requested;
    bool console_shared, window_opens;
    FrontEnd front_end;
    const char* reason;
  };
  const Case cases[] = {
      {"", false, true, FrontEnd::kWindow, ""},    // started by the game, Explorer, a shortcut
      {"", true, true, FrontEnd::kConsole, ""},    // typed at a command prompt
      {"", false, false, FrontEnd::kConsole, ""},  // Wine without a display
      {"window", true, true, FrontEnd::kWindow, ""},
      {"window", false, false, FrontEnd::kConsole, "no window can be shown here"},
      {"console", false, true, FrontEnd::kConsole, ""},
  };
  for (const Case& c : cases) {
    // The rows have no names, so the trace is put together from the inputs, for example "window
    // shared opens".
    SCOPED_TRACE(std::string(c.requested) + (c.console_shared ? " shared" : "") +
                 (c.window_opens ? " opens" : ""));
    const ui::FrontEndChoice choice =
        ui::ChooseWindowsFrontEnd(c.requested, {c.console_shared, c.window_opens});
    EXPECT_EQ(choice.front_end, c.front_end);
    if (*c.reason) {
      EXPECT_NE(choice.reason.find(c.reason), std::string::npos) << choice.reason;
    } else {
      EXPECT_EQ(choice.reason, "");
    }
    EXPECT_EQ(choice.error, "");
  }
  // The wording matches the error of ChooseFrontEnd, so a misspelt value reads the same from
  // either function.
  EXPECT_EQ(ui::ChooseWindowsFrontEnd("windw", {false, true}).error,
            "VXUPDATE_FRONTEND takes console or window, not \"windw\"");
}

}  // namespace
}  // namespace vx
