#include "ui/window/skins.h"

#include <chrono>
#include <random>

#include "patching/extraction_check.h"
#include "platform/files.h"
#include "platform/text.h"
#include "records/installation_context.h"
#include "records/message_text.h"
#include "records/registry_layer.h"
#include "records/session_flags.h"

namespace vx::ui {
namespace {

// A name from the folder listing or the registry is used only as a file name
// inside the skins folder, never as a path that could lead out of it.
bool LoadSkin(BackgroundSurface& surface, std::string_view name) {
  if (!IsPlainFileName(name)) {
    surface.DiscardSkin();
    return false;
  }
  return surface.LoadSkinBitmap(std::string(kSkinsFolder) + std::string(name));
}

const std::string& Key() { return g_install.UpdaterSettingsKey; }

bool IsGerman() { return g_install.LanguageOffset == kGermanOffset; }

// Puts a skin on screen and records it as "Random Skin"; the built-in
// background when it does not load.
void ShowSkinOrBuiltIn(BackgroundSurface& surface, std::string_view skin) {
  if (LoadSkin(surface, skin)) {
    surface.ShowBuiltInBackground(false);
    WriteRegistryText(Key(), "Random Skin", skin);
  } else {
    surface.ShowBuiltInBackground(true);
  }
}

std::string ReadOr(std::string_view name, std::string_view fallback) {
  std::string value;
  if (!ReadRegistryText(Key(), name, &value)) return std::string(fallback);
  return value;
}

MenuItem Item(int id, int message, bool checked, bool grayed) {
  return {id, GetMessageText(message), checked, grayed};
}

}  // namespace

std::vector<std::string> EnumerateSkins() {
  std::vector<std::string> skins;
  for (const platform::DirEntry& entry :
       platform::Files().FindFiles(std::string(kSkinsFolder) + "*.bmp")) {
    if (!entry.is_directory && IsPlainFileName(entry.name)) skins.push_back(entry.name);
  }
  return skins;
}

void ChooseStartupBackground(BackgroundSurface& surface) {
  if (g_session.RestartResult == 2071) {
    surface.ShowBuiltInBackground(true);
    return;
  }
  std::string skin;
  if (!ReadRegistryText(Key(), "Skin", &skin)) {
    if (IsGerman()) {
      ShowSkinOrBuiltIn(surface, kGermanBackground);
    } else {
      surface.ShowBuiltInBackground(true);
    }
    return;
  }
  if (skin == "Random") {
    const std::vector<std::string> skins = EnumerateSkins();
    if (!skins.empty()) {
      std::mt19937 generator(
          static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
      skin = skins[generator() % skins.size()];
    }
  }
  ShowSkinOrBuiltIn(surface, skin);
}

OptionsMenu BuildOptionsMenu() {
  OptionsMenu menu;
  menu.skin_value = ReadOr("Skin", "Default");
  menu.skin_files = EnumerateSkins();
  const bool no_skins = menu.skin_files.empty();
  std::string skin = menu.skin_value;
  if (no_skins) {
    menu.skins.push_back(Item(kCmdFirstSkin, 2120, false, true));
    skin = "Default";
  } else {
    const std::string random_skin = ReadOr("Random Skin", "");
    for (size_t i = 0; i < menu.skin_files.size(); ++i) {
      const std::string& file = menu.skin_files[i];
      const bool checked = file == skin || (skin == "Random" && EqualsNoCase(file, random_skin));
      menu.skins.push_back({kCmdFirstSkin + static_cast<int>(i), file, checked, false});
    }
  }
  menu.items.push_back(Item(kCmdDefaultSkin, 2121, skin == "Default", no_skins));
  menu.items.push_back(Item(kCmdRandomSkin, 2122, skin == "Random", no_skins));
  menu.items.push_back({});
  menu.items.push_back(
      Item(kCmdInternetConnect, 2140, ReadOr("Internet Connect", "0") == "1", false));
  menu.items.push_back(
      Item(kCmdSaveDownloads, 2141, ReadOr("Save Downloaded Patch Files", "0") == "1", false));
  return menu;
}

void RunMenuCommand(int id, const OptionsMenu& menu, BackgroundSurface& surface) {
  switch (id) {
    case kCmdInternetConnect:
      WriteRegistryText(Key(), "Internet Connect",
                        ReadOr("Internet Connect", "0") == "1" ? "0" : "1");
      return;
    case kCmdSaveDownloads: {
      const bool keep = ReadOr("Save Downloaded Patch Files", "0") != "1";
      WriteRegistryText(Key(), "Save Downloaded Patch Files", keep ? "1" : "0");
      g_session.SaveDownloadedPatchFiles = keep;
      return;
    }
    case kCmdDefaultSkin:
      surface.DiscardSkin();
      if (IsGerman()) {
        ShowSkinOrBuiltIn(surface, kGermanBackground);
      } else {
        surface.ShowBuiltInBackground(true);
        WriteRegistryText(Key(), "Skin", "Default");
      }
      surface.RepaintWindow();
      return;
    case kCmdRandomSkin:
      WriteRegistryText(Key(), "Skin", "Random");
      WriteRegistryText(Key(), "Random Skin", menu.skin_value);
      surface.RepaintWindow();
      return;
    default:
      break;
  }
  const size_t index = static_cast<size_t>(id - kCmdFirstSkin);
  if (id < kCmdFirstSkin || index >= menu.skin_files.size()) return;
  const std::string& file = menu.skin_files[index];
  if (LoadSkin(surface, file)) {
    WriteRegistryText(Key(), "Skin", file);
    surface.ShowBuiltInBackground(false);
  } else {
    surface.ShowBuiltInBackground(true);
  }
  surface.RepaintWindow();
}

}  // namespace vx::ui
