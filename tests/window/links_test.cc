// The configuration file of the link labels, read as the refresh reads it.
#include "ui/window/links.h"

#include <gtest/gtest.h>

#include "records/session_flags.h"
#include "tests/window/window_fixture.h"

namespace vx::ui {
namespace {

const char kTwoLinks[] =
    "[Text]\r\nlink0=Support\r\nlink1 = Forum \r\n[URL]\r\nlink0=http://a.example/\r\n"
    "link1=https://b.example/\r\n[Left]\r\nlink0=10\r\nlink1=200\r\n[Top]\r\nlink0=5\r\n"
    "link1=6\r\n[Color]\r\nlink0=255,0,0\r\n[BGColor]\r\nlink1=0,0,0\r\n";

TEST(LinksTest, LinksInOrderWithTheirColours) {
  const std::vector<DynamicLink> links = ParseDynamicLinks(kTwoLinks, false);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].text, "Support");
  EXPECT_EQ(links[1].text, "Forum");
  EXPECT_EQ(links[1].url, "https://b.example/");
  EXPECT_EQ(links[1].left, "200");
  EXPECT_EQ(ColourFromText(links[0].colour, kDefaultLinkColour), 0x0000FEu);  // 254, 0, 0
  EXPECT_EQ(ColourFromText(links[0].background, kDefaultLinkBackground), 0xFFFFFFu);
  EXPECT_EQ(ColourFromText(links[1].colour, kDefaultLinkColour), 0xFEFEFEu);
  EXPECT_EQ(ColourFromText(links[1].background, kDefaultLinkBackground), 0x000000u);
}

TEST(LinksTest, TheFileRulesAsTheyStand) {
  struct Case {
    const char* name;
    const char* file;
    size_t links;
    const char* first_text;
  };
  const Case cases[] = {
      {"numbered from one", "[Text]\nlink1=a\n[URL]\nlink1=u\n[Left]\nlink1=1\n[Top]\nlink1=1\n", 0,
       ""},
      // link1 matches inside link10, and the last matching line wins.
      {"link10 after link1",
       "[Text]\nlink0=z\nlink1=one\nlink10=ten\n[URL]\nlink0=u\nlink1=u\n[Left]\nlink0=1\n"
       "link1=1\n[Top]\nlink0=1\nlink1=1\n",
       2, "z"},
      // A value with both brackets is a header: the rest of [Text] is lost.
      {"brackets in a value",
       "[Text]\nlink0=[beta] notes\nlink0=b\n[URL]\nlink0=u\n[Left]\nlink0=1\n[Top]\nlink0=1\n", 0,
       ""},
      {"header in other case", "[text]\nlink0=a\n[url]\nlink0=u\n[LEFT]\nlink0=1\n[top]\nlink0=1\n",
       1, "a"},
      {"header with trailing blanks",
       "[Text] \nlink0=a\n[URL]\nlink0=u\n[Left]\nlink0=1\n[Top]\nlink0=1\n", 0, ""},
      {"a line without '='", "[Text]\nlink0 a\n[URL]\nlink0=u\n[Left]\nlink0=1\n[Top]\nlink0=1\n",
       0, ""},
  };
  for (const Case& c : cases) {
    const std::vector<DynamicLink> links = ParseDynamicLinks(c.file, false);
    EXPECT_EQ(links.size(), c.links) << c.name;
    if (!links.empty()) {
      EXPECT_EQ(links[0].text, c.first_text) << c.name;
    }
  }
  const std::vector<DynamicLink> tens = ParseDynamicLinks(
      "[Text]\nlink1=one\nlink10=ten\nlink0=z\n[URL]\nlink0=u\nlink1=u\n[Left]\nlink0=1\n"
      "link1=1\n[Top]\nlink0=1\nlink1=1\n",
      false);
  ASSERT_EQ(tens.size(), 2u);
  EXPECT_EQ(tens[1].text, "ten");
}

TEST(LinksTest, TheSectionCarriesOverIntoTheNextPass) {
  // Lines before the first header count toward the file's last section from
  // the second pass on: link1's top comes from the first line.
  const char file[] =
      "link1=77\n[Text]\nlink0=a\nlink1=b\n[URL]\nlink0=u\nlink1=u\n[Left]\nlink0=1\nlink1=1\n"
      "[Top]\nlink0=1\n";
  const std::vector<DynamicLink> links = ParseDynamicLinks(file, false);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[1].top, "77");
}

TEST(LinksTest, ColoursAreClampedAndNeedTwoCommas) {
  struct Case {
    const char* text;
    uint32_t colour;
  };
  const Case cases[] = {
      {"255,0,0", 0x0000FE},    {"0,0,0", 0x000000},      {"-1,-1,-1", 0xFFFFFF},
      {"-5, 300, 7", 0x07FEFF}, {"255,0", 0xFEFEFE},      {"", 0xFEFEFE},
      {"x,,", 0x000000},        {" 12 ,34,56", 0x38220C}, {"99999999999,0,0", 0x0000FE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColourFromText(c.text, kDefaultLinkColour), c.colour) << c.text;
  }
}

TEST(LinksTest, OnlyWebAddressesAreOpened) {
  testing::RecordingShell shell;
  EXPECT_TRUE(OpenWebAddress("http://support.example/"));
  EXPECT_TRUE(OpenWebAddress(" HTTPS://support.example/x "));
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x/", "",
                              "/usr/bin/xterm", "http://", "smb://host/share"}) {
    EXPECT_FALSE(OpenWebAddress(refused)) << refused;
  }
  EXPECT_EQ(shell.opened,
            (std::vector<std::string>{"http://support.example/", "HTTPS://support.example/x"}));
}

class CollectLinksTest : public testing::WindowLogicTest {};

TEST_F(CollectLinksTest, RunsOnlyWhenFlaggedAndLogsItsPasses) {
  g_session.DebugMode = true;
  Put("utils/updaterconfig.txt", kTwoLinks);
  EXPECT_FALSE(CollectDynamicLinks());  // the flag is clear
  g_LinksNeedRefresh = true;
  auto links = CollectDynamicLinks();
  ASSERT_TRUE(links);
  EXPECT_EQ(links->size(), 2u);
  EXPECT_FALSE(g_LinksNeedRefresh);
  EXPECT_EQ(window_.texts(),
            (std::vector<std::string>{"Creating New Dynamic Links", "Processing Links.",
                                      "Adding Valid Link.", "Processing Links.",
                                      "Adding Valid Link.", "Processing Links.",
                                      "Valid Link Match Not Found.", "Updating Visible Links."}));
}

TEST_F(CollectLinksTest, AMissingFileIsOnlyLogged) {
  g_session.DebugMode = true;
  g_LinksNeedRefresh = true;
  EXPECT_FALSE(CollectDynamicLinks());
  EXPECT_TRUE(window_.HasLine("Couldn't find config file."));
}

}  // namespace
}  // namespace vx::ui
