// "iniupdate.txt": settings changes for the INI files of the game's documents
// folder, one "file, section, key, value" line each.
#include <string>

#include "diagnostics/log.h"
#include "patching/extraction_check.h"
#include "patching/game_settings.h"
#include "patching/post_unzip.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "records/installation_context.h"

namespace vx {
std::vector<IniUpdate> ParseIniUpdates(std::string_view text, std::vector<std::string>* refused) {
  // A byte-order mark is not part of the first file name.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<IniUpdate> updates;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;

    // The first three commas end the fields; the value may hold more of them.
    size_t first = line.find(',');
    size_t second = first == std::string_view::npos ? first : line.find(',', first + 1);
    size_t third = second == std::string_view::npos ? second : line.find(',', second + 1);
    if (third == std::string_view::npos) continue;
    IniUpdate update{std::string(TrimWhiteSpace(line.substr(0, first))),
                     std::string(TrimWhiteSpace(line.substr(first + 1, second - first - 1))),
                     std::string(TrimWhiteSpace(line.substr(second + 1, third - second - 1))),
                     std::string(TrimWhiteSpace(line.substr(third + 1)))};
    if (!IsContainedRelativePath(update.file)) {
      if (refused) refused->push_back(update.file);
      continue;
    }
    updates.push_back(std::move(update));
  }
  return updates;
}

void ApplyIniUpdates(std::string_view updateFileName) {
  const std::string updateFile = g_install.InstallFolder + "\\temp\\" + std::string(updateFileName);
  const std::string folder = GameDocumentsFolder();
  if (folder.empty()) return;
  if (!platform::Files().Exists(updateFile)) return;
  std::string text;
  if (!platform::ReadWholeFile(updateFile, &text)) return;

  std::vector<std::string> refused;
  for (const IniUpdate& update : ParseIniUpdates(text, &refused)) {
    const std::string ini = folder + "\\" + update.file;
    platform::Files().SetAttributesNormal(ini);
    // Best effort: a change that cannot be written is not reported.
    platform::Ini().WriteString(ini, update.section, update.key, update.value);
  }
  for (const std::string& file : refused) {
    WriteLog("ApplyIniUpdates: skipped a file outside the documents folder: ", ShownPath(file),
             true, kRed);
  }
  platform::Files().DeleteFile(updateFile);
}

}  // namespace vx
