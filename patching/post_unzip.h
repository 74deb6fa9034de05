// The steps after a game patch archive has been extracted into "temp": the
// binary patch file and the loose files go into the game folder, and the
// instruction files of the archive are carried out.
//
// All of it runs on the update worker thread, in the game folder (the current
// folder). Failures are log lines and return values; nothing here throws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/window.h"

namespace vx {

// Logs message 2092 with the destination and tells the user in a message box
// that the file could not be copied there.
void TellCopyFailed(UpdaterWindow& owner, const std::string& destination);

// Copies the first listed member whose name holds ".rtp" from "temp" into the
// game folder and takes it off g_ExtractedFiles. True with an empty name when
// there is none; false (abort flag set, user told) when it cannot be copied.
bool PostUnzipCopyRTPatchFile(UpdaterWindow& owner, std::string* patchFile);

// Copies every other listed member into the game folder, leaving the shortcut
// manifest, the INI update file and the 2DA archive in "temp" and naming them
// in the outs (which stay empty when the archive had none). False (abort flag
// set, user told, listed files removed from "temp") when a copy fails.
bool PostUnzipCopyPatchFiles(UpdaterWindow& owner, std::string* shortcutManifest,
                             std::string* iniUpdates, std::string* twoDaArchive);

// Extracts "temp\<archive>" into "source" and keeps a copy of the archive there.
void Update2DASource(std::string_view gameFolder, std::string_view archiveName);

// Brings the talk table archive of a server installation up to date (from the
// patch host unless patching from a local file) and extracts it.
void UpdateTalkTable(std::string_view languageName, std::string_view gameFolder,
                     bool fromLocalPatchFile);

// Applies "temp\<name>" to the INI files of the game's documents folder and
// deletes it.
void ApplyIniUpdates(std::string_view updateFileName);

// Shows "patch.txt" of the game folder in a message box (it stays in place).
void ShowPatchNotes(UpdaterWindow& owner);

// One line of an INI update file.
struct IniUpdate {
  std::string file;  // relative to the documents folder
  std::string section;
  std::string key;
  std::string value;
};

// Splits the lines of an INI update file. Lines without three commas are not
// changes and are left out; a line whose file name is absolute or climbs out of
// the documents folder is left out and its file name added to `refused`.
std::vector<IniUpdate> ParseIniUpdates(std::string_view text, std::vector<std::string>* refused);

}  // namespace vx
