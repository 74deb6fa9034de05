/*
 * Turns the number of the game's language into a name and into display settings. The number comes
 * from the talk table on a server install and from the registry otherwise, and both routes end in
 * the same naming switch. Selection is a separate step over the same numbers: it stores the
 * message offset in the shared installation record, then adjusts the window's log and font.
 */
#include "diagnostics/language.h"

#include "diagnostics/log.h"
#include "platform/files.h"
#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "records/window.h"

namespace vx {

bool ReadLanguageFromTalkTable(std::string_view folder, int* number) {
  platform::FileErrorCause cause = platform::FileErrorCause::kNone;
  auto file =
      platform::Files().Open(std::string(folder) + "dialog.tlk", platform::OpenMode::kRead, &cause);
  if (!file) {
    WriteLogId(2110, "", false, kRed);
    ReportFileError(cause);
    return false;
  }
  *number = 0;
  unsigned char bytes[4];
  size_t got = 0;
  if (file->Seek(8)) {
    // A read may return fewer bytes than asked for, so reading goes on until all four are in or
    // the file ends or fails.
    while (got < sizeof bytes) {
      int64_t n = file->Read(bytes + got, sizeof bytes - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  // The number is already 0 here, so a table shorter than 12 bytes leaves 0, while one that does
  // not open leaves the caller's number.
  if (got < sizeof bytes) {
    WriteLogId(2110, "", false, kRed);
    return false;
  }
  // Lowest byte first: 83 00 00 00 in hex gives 131.
  uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                   static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  *number = static_cast<int32_t>(value);
  return true;
}

void GetLanguageName(int number, std::string* name) {
  if (g_install.BetaClient) {
    *name = "beta";
  } else {
    switch (number) {
      case 0:
        *name = "English";
        break;
      case 1:
        *name = "French";
        break;
      case 2:
        *name = "German";
        break;
      case 3:
        *name = "Italian";
        break;
      case 4:
        *name = "Spanish";
        break;
      case 5:
        *name = "Polish";
        break;
      case 6:
        *name = "Russian";
        break;
      case 128:
        *name = "Korean";
        break;
      case 129:
        *name = "Chinese";
        break;
      case 130:
        *name = "ChineseS";
        break;
      case 131:
        *name = "Japanese";
        break;
      default:
        WriteLog("Unknown language Type: ", std::to_string(number), true, kRed);
        break;
    }
  }
  // Opened only as a presence test. The suffix goes on whatever the name holds, also a beta or
  // unchanged one: French becomes French-bpg.
  if (platform::Files().Open("vxm2bpg.ini", platform::OpenMode::kRead)) *name += "-bpg";
}

std::string InstalledLanguageName(std::string_view folder, int number, std::string name) {
  if (!g_install.ServerInstall) return RegistryLanguageName(number, std::move(name));
  ReadLanguageFromTalkTable(folder, &number);
  GetLanguageName(number, &name);
  return name;
}

std::string RegistryLanguageName(std::optional<int> number, std::string name) {
  uint32_t stored = 0;
  if (ReadRegistryNumber(g_install.GameRegistryKey, "Language", &stored)) {
    number = static_cast<int>(stored);
  }
  // With neither a stored value nor a fallback number, the name returns without the suffix too.
  if (number) GetLanguageName(*number, &name);
  return name;
}

void SelectLanguage(int number) {
  UpdaterWindow& window = MainWindow();
  int offset = 0;
  // -1 leaves the log's character set alone.
  int charset = -1;
  bool font = false;
  switch (number) {
    case 1:
      offset = 200;
      break;
    case 2:
      offset = 400;
      break;
    case 3:
      offset = 800;
      break;
    case 4:
      offset = 600;
      break;
    case 5:
      offset = 1200;
      charset = 238;
      break;
    case 6:
      offset = 1600;
      charset = 204;
      break;
    case 128:
      // The offset moves only once the font exists; otherwise messages stay at offset 0.
      font = window.CreateLanguageFont({20, 400, 129, "MS Sans Serif"});
      if (font) offset = 1000;
      break;
    case 129:
    case 130:
      charset = 136;
      break;
    case 131:
      // The second font is tried only if the first fails; the character set is changed either way.
      font = window.CreateLanguageFont({20, 400, 128, "MS ????"}) ||
             window.CreateLanguageFont({20, 400, 128, "ARIALUNI"});
      if (font) offset = 1400;
      charset = 128;
      break;
    default:
      break;
  }
  g_install.LanguageOffset = offset;
  if (charset >= 0) window.SetLogCharset(charset);
  if (font) {
    WriteLog("Setting a DBCS font", "", true, kGreen);
    window.UseLanguageFont();
  }
}

}  // namespace vx
