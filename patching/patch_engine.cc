#include "patching/patch_engine.h"

#include "diagnostics/log.h"
#include "metadata/published_files.h"
#include "platform/files.h"
#include "records/session_flags.h"
#include "records/window.h"

namespace vx {
namespace {

constexpr char kExportFailed[] = "Failed to export RTPatchApply32@12 from Patchw32.dll";

void DeletePatchFile(std::string_view patchFile) {
  platform::Files().SetAttributesNormal(patchFile);
  platform::Files().DeleteFile(patchFile);
}

}  // namespace

bool HasPatchEngine() {
  if (platform::Files().Exists(kEngineFile)) return true;
  WriteLogId(2087, "", false, kWhite);
  return false;
}

bool BuildPatchCommand(std::string_view targetFolder, std::string_view patchFile,
                       std::string* command) {
  std::string folder(targetFolder);
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  if (!folder.empty() && folder.back() == ':') folder.push_back('\\');
  // The engine reads its command as UTF-8 on every system: names stay as they are.

  std::string text;
  text.reserve(folder.size() + patchFile.size() + 10);
  text.append("\"").append(folder).append("\" \"").append(patchFile).append("\" ").append("-u ");
  if (text.size() + 1 > kPatchCommandBufferSize) return false;
  *command = std::move(text);
  return true;
}

bool ApplyPatch(std::string_view targetFolder, std::string_view patchFile) {
  std::string command;
  if (!BuildPatchCommand(targetFolder, patchFile, &command)) {
    WriteLog(
        "The patch cannot be applied: the folder and patch file names are too long for the "
        "patch engine (at most 259 characters together with quotes and options): ",
        std::string(targetFolder) + " " + std::string(patchFile), false, kRed);
    return false;
  }

  // A Cancel that arrived before the engine starts is honoured, not cleared:
  // the engine would only be told to stop at its first callback.
  if (g_session.AbortRequested) return false;
  UpdaterWindow& window = MainWindow();
  window.SetCurrentRange(kPatchFileRange);
  window.SetOverallPos(0);

  platform::LoadError error;
  std::unique_ptr<platform::Library> library = platform::Libraries().Load(kEngineFile, &error);
  if (!library) {
    WriteLog("Patchw32.dll could not be loaded: ", error.text, true, kRed);
    WriteLog(kExportFailed, "", true, kWhite);
    return false;
  }
  auto apply = reinterpret_cast<platform::PatchApplyFunction>(
      library->Symbol(platform::kPatchEngineEntryName, &error));
  if (!apply) {
    WriteLogId(2104, std::to_string(error.code), false, kRed);
    library.reset();
    WriteLog(kExportFailed, "", true, kWhite);
    return false;
  }

  uint32_t result = apply(command.c_str(), &PatchProgressCallback, 1);
  library.reset();

  switch (result) {
    case 0:
      WriteLogId(2059, "", false, kWhite);
      DeletePatchFile(patchFile);
      return true;
    case kPatchResultBusy:
      WriteLogId(2008, "", false, kRed);
      return false;
    case kPatchResultStopped:
      return false;
    default:
      // An error number the engine returned without reporting it: the game
      // has not been patched, so this is a failure and the patch file stays.
      WriteLogId(2105, std::to_string(result), false, kRed);
      return false;
  }
}

}  // namespace vx
