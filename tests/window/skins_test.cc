// Skins and the options menu, over a surface that records what it is told.
#include "ui/window/skins.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "records/installation_context.h"
#include "records/session_flags.h"
#include "tests/window/window_fixture.h"

namespace vx::ui {
namespace {

class RecordingSurface : public BackgroundSurface {
 public:
  // Loads what exists, except files named "broken".
  bool LoadSkinBitmap(std::string_view path) override {
    loaded.emplace_back(path);
    const bool loads =
        platform::Files().Exists(path) && path.find("broken") == std::string_view::npos;
    skin = loads ? std::string(path) : "";
    return loads;
  }
  void ShowBuiltInBackground(bool shown) override { built_in = shown; }
  void DiscardSkin() override { skin.clear(); }
  void RepaintWindow() override { ++repaints; }

  std::vector<std::string> loaded;
  std::string skin;
  bool built_in = true;
  int repaints = 0;
};

class SkinsTest : public testing::WindowLogicTest {
 protected:
  // The names of a menu's items, with "*" for a check and "-" for graying.
  static std::vector<std::string> Shown(const std::vector<MenuItem>& items) {
    std::vector<std::string> shown;
    for (const MenuItem& item : items) {
      shown.push_back((item.checked ? "*" : "") + std::string(item.grayed ? "-" : "") + item.text);
    }
    return shown;
  }
  RecordingSurface surface_;
};

TEST_F(SkinsTest, AnEmptySkinsFolderGraysTheSkinChoices) {
  const OptionsMenu menu = BuildOptionsMenu();
  EXPECT_EQ(menu.skins_title, "Skins");
  EXPECT_EQ(Shown(menu.skins), (std::vector<std::string>{"-No skins available"}));
  EXPECT_EQ(Shown(menu.items), (std::vector<std::string>{"*-Default Skin", "-Random Skin", "",
                                                         "Dedicated Internet Connection",
                                                         "Save Downloaded Patch Files"}));
  EXPECT_EQ(menu.items[2].id, 0);  // the separator
}

TEST_F(SkinsTest, ARandomSkinIsShownAndChecked) {
  PutSkin("a.bmp");
  PutSkin("b.bmp");
  SetSetting("Skin", "Random");
  ChooseStartupBackground(surface_);
  ASSERT_FALSE(surface_.skin.empty());
  EXPECT_FALSE(surface_.built_in);
  const std::string shown = Setting("Random Skin");
  EXPECT_TRUE(shown == "a.bmp" || shown == "b.bmp") << shown;
  EXPECT_EQ(surface_.skin, std::string(kSkinsFolder) + shown);

  const OptionsMenu menu = BuildOptionsMenu();
  ASSERT_EQ(menu.skins.size(), 2u);
  for (const MenuItem& item : menu.skins) EXPECT_EQ(item.checked, item.text == shown) << item.text;
  EXPECT_EQ(Shown(menu.items)[1], "*Random Skin");
  EXPECT_EQ(Shown(menu.items)[0], "Default Skin");
}

TEST_F(SkinsTest, ADeletedSkinFallsBackToTheBuiltInBackground) {
  PutSkin("a.bmp");
  SetSetting("Skin", "gone.bmp");
  ChooseStartupBackground(surface_);
  EXPECT_TRUE(surface_.built_in);
  EXPECT_EQ(Setting("Random Skin"), "(missing)");
  const OptionsMenu menu = BuildOptionsMenu();
  EXPECT_EQ(Shown(menu.skins), (std::vector<std::string>{"a.bmp"}));
  EXPECT_EQ(Shown(menu.items)[0], "Default Skin");
}

TEST_F(SkinsTest, ChoosingRandomTwiceRemembersRandom) {
  PutSkin("a.bmp");
  SetSetting("Skin", "a.bmp");
  RunMenuCommand(kCmdRandomSkin, BuildOptionsMenu(), surface_);
  EXPECT_EQ(Setting("Skin"), "Random");
  EXPECT_EQ(Setting("Random Skin"), "a.bmp");
  RunMenuCommand(kCmdRandomSkin, BuildOptionsMenu(), surface_);
  EXPECT_EQ(Setting("Random Skin"), "Random");
  EXPECT_EQ(surface_.loaded.size(), 0u);  // the picture changes at the next start only
}

TEST_F(SkinsTest, ASkinCommandLoadsAndRemembersIt) {
  PutSkin("a.bmp");
  PutSkin("broken.bmp");
  OptionsMenu menu = BuildOptionsMenu();
  ASSERT_EQ(menu.skin_files.size(), 2u);
  const int a = kCmdFirstSkin + (menu.skin_files[0] == "a.bmp" ? 0 : 1);
  RunMenuCommand(a, menu, surface_);
  EXPECT_EQ(Setting("Skin"), "a.bmp");
  EXPECT_FALSE(surface_.built_in);
  // A skin that does not load puts the built-in background back and changes nothing.
  RunMenuCommand(kCmdFirstSkin + kCmdFirstSkin + 1 - a, menu, surface_);
  EXPECT_EQ(Setting("Skin"), "a.bmp");
  EXPECT_TRUE(surface_.built_in);
  EXPECT_EQ(surface_.repaints, 2);
}

TEST_F(SkinsTest, TheDefaultSkinForGermanIsTheGermanBackground) {
  PutSkin(kGermanBackground);
  g_install.LanguageOffset = kGermanOffset;
  ChooseStartupBackground(surface_);  // "Skin" was never written
  EXPECT_EQ(surface_.skin, std::string(kSkinsFolder) + kGermanBackground);
  EXPECT_EQ(Setting("Random Skin"), kGermanBackground);

  SetSetting("Skin", "a.bmp");
  RunMenuCommand(kCmdDefaultSkin, BuildOptionsMenu(), surface_);
  EXPECT_FALSE(surface_.built_in);
  EXPECT_EQ(Setting("Skin"), "a.bmp");  // left as it was

  g_install.LanguageOffset = 0;
  RunMenuCommand(kCmdDefaultSkin, BuildOptionsMenu(), surface_);
  EXPECT_TRUE(surface_.built_in);
  EXPECT_EQ(Setting("Skin"), "Default");
}

TEST_F(SkinsTest, AfterASuccessfulSelfUpdateTheBuiltInBackgroundShows) {
  PutSkin("a.bmp");
  SetSetting("Skin", "a.bmp");
  g_session.RestartResult = 2071;
  surface_.built_in = false;
  ChooseStartupBackground(surface_);
  EXPECT_TRUE(surface_.built_in);
  EXPECT_TRUE(surface_.loaded.empty());
}

TEST_F(SkinsTest, TheOptionsToggleTheirValues) {
  OptionsMenu menu = BuildOptionsMenu();
  RunMenuCommand(kCmdInternetConnect, menu, surface_);
  RunMenuCommand(kCmdSaveDownloads, menu, surface_);
  EXPECT_EQ(Setting("Internet Connect"), "1");
  EXPECT_EQ(Setting("Save Downloaded Patch Files"), "1");
  EXPECT_TRUE(g_session.SaveDownloadedPatchFiles);
  menu = BuildOptionsMenu();
  EXPECT_EQ(Shown(menu.items)[3], "*Dedicated Internet Connection");
  EXPECT_EQ(Shown(menu.items)[4], "*Save Downloaded Patch Files");
  RunMenuCommand(kCmdSaveDownloads, menu, surface_);
  EXPECT_EQ(Setting("Save Downloaded Patch Files"), "0");
  EXPECT_FALSE(g_session.SaveDownloadedPatchFiles);
}

TEST_F(SkinsTest, OnlyPlainFileNamesAreSkins) {
  PutSkin("a.bmp");
  Put("utils/vxupdateskins/..\\..\\escape.bmp", "BM");
  Put("utils/vxupdateskins/folder.bmp/inside", "");
  EXPECT_EQ(EnumerateSkins(), (std::vector<std::string>{"a.bmp"}));
  SetSetting("Skin", "../../elsewhere.bmp");
  ChooseStartupBackground(surface_);
  EXPECT_TRUE(surface_.loaded.empty());
  EXPECT_TRUE(surface_.built_in);
}

}  // namespace
}  // namespace vx::ui
