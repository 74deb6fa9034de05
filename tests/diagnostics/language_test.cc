/*
 * Checks how the updater's language number is read from a talk table, turned into a name and put
 * into effect, and how message texts are looked up and parsed. The fixture tests put files under
 * root_, set flags in g_session and g_install, call the functions directly and compare the results
 * and the lines recorded by the window. SelectLanguage leaves its choice in
 * g_install.LanguageOffset, which the caption lookup depends on, so the caption test sets that
 * field by hand. The catalogue parser needs only its text and runs without the fixture.
 */
#include <gtest/gtest.h>

#include "diagnostics/language.h"
#include "records/installation_context.h"
#include "records/session_flags.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

class LanguageTest : public testing::UpdaterTest {
 protected:
  void Talk(const std::string& bytes) { Put("dialog.tlk", bytes); }
};

TEST_F(LanguageTest, TalkTableLanguageIsBytesEightToElevenLittleEndian) {
  int number = -1;
  // The length 16 is passed because the text holds zero bytes, at which a plain C string would
  // end. Bytes 8 to 11 are 83 00 00 00, so the number is 0x83 = 131.
  Talk(std::string("TLK V3.0\x83\x00\x00\x00rest", 16));
  EXPECT_TRUE(ReadLanguageFromTalkTable(root_ + "/", &number));
  EXPECT_EQ(number, 131);
  Talk(std::string("TLK V3.0\xff\xff\xff\xff", 12));
  EXPECT_TRUE(ReadLanguageFromTalkTable("", &number));
  EXPECT_EQ(number, -1);  // unsigned 0xFFFFFFFF
}

TEST_F(LanguageTest, ShortOrMissingTalkTablesFailWithTheMessage) {
  g_session.DebugMode = true;
  // Byte 11 is the last one needed: 11 bytes are one too few, while the 12 of the test above are
  // just enough.
  for (size_t size : {0, 1, 8, 11}) {
    Talk(std::string(size, '\x01'));
    int number = 5;
    EXPECT_FALSE(ReadLanguageFromTalkTable("", &number)) << size;
  }
  int number = 5;
  std::filesystem::remove(root_ + "/dialog.tlk");
  EXPECT_FALSE(ReadLanguageFromTalkTable("", &number));
  EXPECT_EQ(number, 5);
  EXPECT_TRUE(window_.HasLine("Unable to read language setting from talk table.", kRed));
  EXPECT_TRUE(window_.HasLine("File not found.", kRed));
}

TEST_F(LanguageTest, LanguageNamesAndTheMarkerSuffix) {
  const std::pair<int, const char*> names[] = {
      {0, "English"},   {1, "French"},     {2, "German"},     {3, "Italian"},
      {4, "Spanish"},   {5, "Polish"},     {6, "Russian"},    {128, "Korean"},
      {129, "Chinese"}, {130, "ChineseS"}, {131, "Japanese"},
  };
  for (const auto& [number, expected] : names) {
    std::string name;
    GetLanguageName(number, &name);
    EXPECT_EQ(name, expected);
  }
  g_session.DebugMode = true;
  std::string name;
  GetLanguageName(7, &name);
  EXPECT_EQ(name, "");
  EXPECT_TRUE(window_.HasLine("Unknown language Type: 7", kRed));
  GetLanguageName(-2, &name);
  EXPECT_TRUE(window_.HasLine("Unknown language Type: -2", kRed));

  Put("vxm2bpg.ini", "1");
  g_install.BetaClient = true;
  GetLanguageName(1, &name);
  EXPECT_EQ(name, "beta-bpg");
  g_install.BetaClient = false;
  name.clear();
  GetLanguageName(99, &name);
  EXPECT_EQ(name, "-bpg");
}

TEST_F(LanguageTest, SelectLanguageSetsOffsetCharacterSetAndFont) {
  struct Case {
    int number;
    int offset;
    int charset;  // -1: unchanged
    // Fonts the window can create. Korean and Japanese get their offsets, 1000 and 1400, only when
    // a font is to be had, and 0 otherwise.
    std::vector<std::string> fonts;
  } cases[] = {
      {0, 0, -1, {}},     {1, 200, -1, {}},
      {2, 400, -1, {}},   {3, 800, -1, {}},
      {4, 600, -1, {}},   {5, 1200, 238, {}},
      {6, 1600, 204, {}}, {129, 0, 136, {}},
      {130, 0, 136, {}},  {7, 0, -1, {}},
      {128, 0, -1, {}},   {128, 1000, -1, {"MS Sans Serif"}},
      {131, 0, 128, {}},  {131, 1400, 128, {"ARIALUNI"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    testing::RecordingWindow window;
    window.creatable_fonts = c.fonts;
    g_session.DebugMode = true;
    SelectLanguage(c.number);
    // The offset is not reset between cases, so the 0 expected for 129, right after the 1600 of 6,
    // shows that SelectLanguage stores a 0 too.
    EXPECT_EQ(g_install.LanguageOffset, c.offset);
    EXPECT_EQ(window.charset, c.charset);
    bool font = !c.fonts.empty();
    EXPECT_EQ(window.font_used, font);
    EXPECT_EQ(window.HasLine("Setting a DBCS font", kGreen), font);
  }
}

TEST_F(LanguageTest, JapaneseAsksForItsFontsInOrderWithShiftJis) {
  SelectLanguage(131);
  ASSERT_EQ(window_.font_requests.size(), 2u);
  EXPECT_EQ(window_.font_requests[0].face, "MS ????");
  EXPECT_EQ(window_.font_requests[1].face, "ARIALUNI");
  EXPECT_EQ(window_.font_requests[0].charset, 128);
  EXPECT_EQ(window_.font_requests[0].height, 20);
  EXPECT_EQ(window_.font_requests[0].weight, 400);
}

TEST_F(LanguageTest, MessagesFollowTheOffsetAndJapaneseCaptionsAreBuiltIn) {
  EXPECT_EQ(GetMessageText(2003), "Update");
  EXPECT_EQ(GetBaseMessageText(103), "Windows sockets initialization failed.");
  EXPECT_EQ(GetBaseMessageText(2137),
            "Other applications for Vexmoor 2 are currently running.\r\nYou must shut them "
            "down before you can patch the game.");
  EXPECT_EQ(GetBaseMessageText(2153), "The new package \"<filename>\" has been installed.");
  EXPECT_EQ(GetMessageText(2161), "");
  g_install.LanguageOffset = 1400;
  EXPECT_EQ(GetButtonCaption(2003), "アップデート");
  EXPECT_EQ(GetButtonCaption(2002), "キャンセル");
  EXPECT_EQ(GetButtonCaption(2004), "終了");
  // Base texts ignore the offset, which is still 1400 here.
  EXPECT_EQ(GetBaseMessageText(2158), "Done");
}

TEST(CatalogueParserTest, ParsesEscapesAndRejectsMalformedLines) {
  std::vector<std::pair<int, std::string>> entries;
  int bad = 0;
  // Comments and blank lines are skipped, a line may end in CR LF or LF, and blanks may precede
  // the id.
  ASSERT_TRUE(ParseCatalogue("# comment\n\n2000 \"a\\r\\nb \\\"q\\\" \\\\ \"\r\n 2001\t\"\"\n",
                             &entries, &bad));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].second, "a\r\nb \"q\" \\ ");
  EXPECT_EQ(entries[1].second, "");
  const std::pair<const char*, int> broken[] = {
      {"2000 \"open", 1},     {"x \"t\"", 1},          {"2000 t", 1}, {"1 \"a\"\n1 \"b\"", 2},
      {"2000 \"a\" junk", 1}, {"2000 \"bad \\q\"", 1}, {"2000", 1},   {"1234567 \"long id\"", 1},
  };
  for (const auto& [text, line] : broken) {
    entries.clear();
    EXPECT_FALSE(ParseCatalogue(text, &entries, &bad)) << text;
    EXPECT_EQ(bad, line) << text;
  }
}

}  // namespace
}  // namespace vx
