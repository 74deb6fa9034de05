// The bridge to the binary patch engine, the library "Patchw32.dll" in the
// game folder: builds the engine's command text, runs it, and turns its
// callback messages into log lines, the two progress bars and the window
// title's percentage.
//
// Runs on the update worker thread; the engine calls back on that thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/library.h"
#include "vxpatch_engine.h"

namespace vx {

// The engine reports a file's progress in 0..32768.
inline constexpr int32_t kPatchFileRange = VXPATCH_PROGRESS_MAX;
inline constexpr uint32_t kPatchResultBusy = VXPATCH_RESULT_BUSY;
inline constexpr uint32_t kPatchResultStopped = VXPATCH_RESULT_STOPPED;
// The engine's command buffer, terminating null included.
inline constexpr size_t kPatchCommandBufferSize = 260;

// Progress of the application in hand; lives for the process, reset by the
// engine's message 6. The current file is g_CurrentPatchedFile (checksums.h).
struct PatchProgress {
  int32_t TotalFiles = 1;
  int32_t FilesDone = 0;
  int32_t LastPercent = 0;
};
extern PatchProgress g_patchProgress;
// Back to the state at process start (tests).
void ResetPatchProgress();

// True when "Patchw32.dll" exists in the current folder; otherwise logs
// message 2087 and returns false.
bool HasPatchEngine();

// The engine's command text: "folder" "patch" -u, with one trailing backslash
// of the folder removed and a bare drive ("X:") given its backslash. False
// when the text would not fit the engine's buffer.
bool BuildPatchCommand(std::string_view targetFolder, std::string_view patchFile,
                       std::string* command);

// Applies `patchFile` to `targetFolder` through the engine. True when the
// engine reports success; the patch file is then deleted. On every failure the
// patch file is kept for a later attempt.
bool ApplyPatch(std::string_view targetFolder, std::string_view patchFile);

// The engine's callback (platform::PatchCallback): non-null to go on, null to stop.
void* VX_PATCH_CALL PatchProgressCallback(uint32_t id, void* param);

// Logs the catalogue message for an engine error text, whose error number
// follows the letters "ept".
void ReportPatchError(std::string_view text);

}  // namespace vx
