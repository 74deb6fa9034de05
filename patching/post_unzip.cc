// Installing the extracted files, and the patch notes.
#include "patching/post_unzip.h"

#include <algorithm>

#include "diagnostics/language.h"
#include "diagnostics/log.h"
#include "patching/extraction.h"
#include "patching/retry.h"
#include "platform/files.h"
#include "records/message_text.h"
#include "records/session_flags.h"

namespace vx {
namespace {

constexpr uint32_t kSecondCopyWait[] = {500};

// Copies over the destination, which is made writable first; one retry.
bool CopyIntoGameFolder(const std::string& source, const std::string& destination) {
  platform::Files().SetAttributesNormal(destination);
  return RetryWithWaits(kSecondCopyWait,
                        [&] { return platform::Files().CopyFile(source, destination, false); });
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// "temp\shortcut.txt" gives "shortcut.txt"; text without a backslash comes back whole.
std::string AfterLastBackslash(std::string_view text) {
  size_t at = text.rfind('\\');
  return std::string(at == std::string_view::npos ? text : text.substr(at + 1));
}

}  // namespace

void TellCopyFailed(UpdaterWindow& owner, const std::string& destination) {
  WriteLogId(2092, ShownPath(destination), false, kRed);
  // No caption: the window shows its default error caption.
  owner.ShowMessageBox(GetBoxMessageText(2092) + destination + GetBoxMessageText(2093), "",
                       MessageBoxButtons::kOk, MessageBoxIcon::kNone);
}

// Moves the first extracted file with ".rtp" in its name into the game folder. An archive without
// one is no failure: the result is true and `patchFile` stays empty.
bool PostUnzipCopyRTPatchFile(UpdaterWindow& owner, std::string* patchFile) {
  patchFile->clear();
  auto entry = std::find_if(g_ExtractedFiles.begin(), g_ExtractedFiles.end(),
                            [](const std::string& name) { return Contains(name, ".rtp"); });
  if (entry == g_ExtractedFiles.end()) return true;
  const std::string name = *entry;
  const std::string source = "temp/" + name;
  if (!CopyIntoGameFolder(source, name)) {
    TellCopyFailed(owner, name);
    platform::Files().DeleteFile(source);
    g_session.AbortRequested = true;
    return false;
  }
  WriteLogId(2115, name, false, kWhite);
  platform::Files().DeleteFile(source);
  *patchFile = name;
  // Its source is gone from "temp", so PostUnzipCopyPatchFiles, finding it still listed, would
  // fail to copy it and abort the session.
  g_ExtractedFiles.erase(entry);
  return true;
}

// An output is written only when its file is in the archive, so the caller must pass empty strings
// to be able to tell.
bool PostUnzipCopyPatchFiles(UpdaterWindow& owner, std::string* shortcutManifest,
                             std::string* iniUpdates, std::string* twoDaArchive) {
  WriteLogId(2091, "", false, kWhite);
  for (const std::string& name : g_ExtractedFiles) {
    const std::string source = "temp\\" + name;
    platform::Files().SetAttributesNormal(name);
    // The folder is part of the test: "shortcut.txt" at the archive's top matches,
    // "data\shortcut.txt" does not. The three instruction files stay in "temp", and only their
    // bare names are handed back.
    if (Contains(source, "temp\\shortcut.txt")) {
      *shortcutManifest = AfterLastBackslash(source);
      continue;
    }
    if (Contains(source, "temp\\iniupdate.txt")) {
      *iniUpdates = AfterLastBackslash(source);
      continue;
    }
    if (Contains(source, "temp\\2dasource.zip")) {
      *twoDaArchive = AfterLastBackslash(source);
      continue;
    }
    if (!CopyIntoGameFolder(source, name)) {
      TellCopyFailed(owner, name);
      // Files already copied into the game folder stay there; only "temp" is cleared. The list
      // itself is left for the caller to empty.
      for (const std::string& listed : g_ExtractedFiles) {
        platform::Files().DeleteFile("temp/" + listed);
      }
      g_session.AbortRequested = true;
      return false;
    }
    WriteLogId(2115, name, false, kWhite);
    platform::Files().DeleteFile(source);
  }
  return true;
}

// The first line becomes the caption and the rest the text: "Patch 1.21", then "Doors fixed" shows
// the second under the first as title. A missing or empty file shows nothing.
void ShowPatchNotes(UpdaterWindow& owner) {
  std::string contents;
  if (!platform::ReadWholeFile("patch.txt", &contents) || contents.empty()) return;
  std::string caption;
  std::string text;
  size_t start = 0;
  bool first = true;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    // A last line without a line break ends at the end of the contents, and `start` then passes
    // the size and ends the loop.
    if (end == std::string::npos) end = contents.size();
    std::string_view line = std::string_view(contents).substr(start, end - start);
    // The carriage return is dropped here and added again below, so both kinds of line ending show
    // alike.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      caption = line;
      first = false;
    } else {
      text.append(line).append("\r\n");
    }
    start = end + 1;
  }
  owner.ShowMessageBox(text, caption, MessageBoxButtons::kOk, MessageBoxIcon::kNone);
}

}  // namespace vx
