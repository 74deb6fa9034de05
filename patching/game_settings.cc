/*
 * Finds the game's settings folder and offers to turn off two costly water effects there. The
 * graphics file says whether either effect is on, and the player file whether the question may
 * still be asked; a yes changes the first, and any answer closes the question in the second.
 * Without a documents folder nothing is asked.
 */
#include "patching/game_settings.h"

#include <cstdlib>

#include "diagnostics/language.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/system.h"
#include "records/message_text.h"
#include "records/window.h"

namespace vx {
namespace {

constexpr size_t kValueChars = 259;

// Reads an integer value as the game's settings code does: leading blanks, an
// optional sign and decimal digits; anything else reads as 0.
long ReadIniNumber(const std::string& file, std::string_view section, std::string_view key,
                   long fallback) {
  std::string text =
      platform::Ini().ReadString(file, section, key, std::to_string(fallback), kValueChars);
  // Reading stops at the first character that is not a digit: "1x" gives 1, "yes" gives 0.
  return std::strtol(text.c_str(), nullptr, 10);
}

void WriteZero(const std::string& file, std::string_view section, std::string_view key) {
  // Failures are ignored: the question simply comes again next time.
  platform::Ini().WriteString(file, section, key, "0");
}

}  // namespace

std::string GameDocumentsFolder() {
  std::string documents = platform::Sys().DocumentsFolder();
  if (documents.empty()) return {};
  return documents + "\\Vexmoor 2";
}

void AskWaterOptimizations() {
  const std::string folder = GameDocumentsFolder();
  if (folder.empty()) return;
  const std::string graphics = folder + "\\vxm.ini";
  const std::string player = folder + "\\vxmplayer.ini";

  long reflections = ReadIniNumber(graphics, "Graphics Options", "WaterReflections", 0);
  long refraction = ReadIniNumber(graphics, "Graphics Options", "WaterRefraction", 0);
  // Leaves without recording anything, so the question can still come once an effect is switched
  // on.
  if (reflections == 0 && refraction == 0) return;
  if (ReadIniNumber(player, "Autopatch", "QueryWaterOptimizations", 1) == 0) return;

  MessageBoxResult answer = MainWindow().ShowMessageBox(
      GetBoxMessageText(2160), "", MessageBoxButtons::kYesNo, MessageBoxIcon::kQuestion);
  if (answer == MessageBoxResult::kYes) {
    // A read-only file would refuse the writes below.
    platform::Files().SetAttributesNormal(graphics);
    WriteZero(graphics, "Graphics Options", "WaterRefraction");
    WriteZero(graphics, "Graphics Options", "WaterReflections");
  }
  platform::Files().SetAttributesNormal(player);
  WriteZero(player, "Autopatch", "QueryWaterOptimizations");
}

}  // namespace vx
