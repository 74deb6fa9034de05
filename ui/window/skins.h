// Skins and the options menu: the background pictures in
// "utils\vxupdateskins", the one shown at start-up, and the context menu with
// the skin choices and the two session options. Every choice lives in the
// registry under the updater's settings key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx::ui {

inline constexpr char kSkinsFolder[] = "utils\\vxupdateskins\\";
inline constexpr char kGermanBackground[] = "updaterbkgndgerman2.bmp";
inline constexpr int kGermanOffset = 400;

// What a background choice does to the window.
class BackgroundSurface {
 public:
  virtual ~BackgroundSurface() = default;
  // Drops the current skin and loads the file at `path` as the new one; false
  // when it is missing or not a picture (the window then has no skin).
  virtual bool LoadSkinBitmap(std::string_view path) = 0;
  // Shows or hides the built-in background picture.
  virtual void ShowBuiltInBackground(bool shown) = 0;
  virtual void DiscardSkin() = 0;
  virtual void RepaintWindow() = 0;
};

// The skin files ("*.bmp") of the skins folder, bare names, in the order the
// file system lists them. Names that are not plain file names are left out.
std::vector<std::string> EnumerateSkins();

// The start-up background: the built-in one after a successful self-update,
// otherwise the skin the "Skin" value names (a random one for "Random"), or the
// German background for a German game that has never chosen.
void ChooseStartupBackground(BackgroundSurface& surface);

// The options menu's commands.
enum MenuCommand : int {
  kCmdInternetConnect = 96,
  kCmdSaveDownloads = 97,
  kCmdDefaultSkin = 98,
  kCmdRandomSkin = 99,
  kCmdFirstSkin = 100,
};

struct MenuItem {
  int id = 0;  // 0: a separator
  std::string text;
  bool checked = false;
  bool grayed = false;
};

// The menu as it opens: the "Skins" submenu, then the main items in order.
struct OptionsMenu {
  std::string skins_title = "Skins";
  std::vector<MenuItem> skins;
  std::vector<MenuItem> items;
  // What the commands need from the moment the menu opened.
  std::string skin_value;
  std::vector<std::string> skin_files;
};

// Reads the registry values and the skins folder and builds the menu.
OptionsMenu BuildOptionsMenu();
// Carries out a chosen command (0 or an unknown id does nothing).
void RunMenuCommand(int id, const OptionsMenu& menu, BackgroundSurface& surface);

}  // namespace vx::ui
