// The engine's progress callback and the mapping of its error texts.
#include <cstdint>
#include <string>

#include "diagnostics/language.h"
#include "diagnostics/log.h"
#include "patching/checksums.h"
#include "patching/patch_engine.h"
#include "records/session_flags.h"
#include "records/window.h"

namespace vx {

// LastPercent is a high-water mark: the title changes only when the new percentage exceeds it.
PatchProgress g_patchProgress;

void ResetPatchProgress() {
  g_patchProgress = PatchProgress();
  g_CurrentPatchedFile.clear();
}

namespace {

// Any non-null answer tells the engine to go on.
char g_goOn;
// Only the address matters; the character behind it is never read or written here.
void* const kGoOn = &g_goOn;
void* const kStop = nullptr;

const char* TextOf(void* param) { return param ? static_cast<const char*>(param) : ""; }

// A null parameter leaves the value untouched and returns false, so callers skip their update
// instead of using a made-up 0.
bool NumberOf(void* param, uint32_t* value) {
  if (!param) return false;
  *value = *static_cast<const uint32_t*>(param);
  return true;
}

// Caps instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would give a
// negative position or count.
int32_t ToInt32(uint32_t value) {
  return value > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(value);
}

void* HandleMessage(uint32_t id, void* param) {
  UpdaterWindow& window = MainWindow();
  uint32_t number = 0;
  switch (id) {
    case VXPATCH_CB_ERROR:
      ReportPatchError(TextOf(param));
      return kStop;
    case VXPATCH_CB_PROGRESS:
      if (NumberOf(param, &number)) window.SetCurrentPos(ToInt32(number));
      return kGoOn;
    // The counters restart with the new total. If LastPercent kept an earlier 80, the title would
    // stay still until this run passed 80%.
    case VXPATCH_CB_FILE_COUNT:
      if (NumberOf(param, &number)) {
        window.SetOverallRange(ToInt32(number));
        g_patchProgress.TotalFiles = ToInt32(number);
        g_patchProgress.FilesDone = 0;
        g_patchProgress.LastPercent = 0;
      }
      return kGoOn;
    case VXPATCH_CB_FILE_START:
      WriteLogId(2061, TextOf(param), false, kWhite);
      g_CurrentPatchedFile = TextOf(param);
      window.SetCurrentPos(0);
      return kGoOn;
    case VXPATCH_CB_FILE_DONE:
      // Fills the file's bar even if its last progress report stopped short of the full range.
      window.SetCurrentPos(kPatchFileRange);
      window.StepOverall();
      if (g_patchProgress.FilesDone < INT32_MAX) ++g_patchProgress.FilesDone;
      return kGoOn;
    case 13:
    case 14:
      WriteLogId(2021, TextOf(param), false, kRed);
      WriteLogId(2144, "", false, kRed);
      return kStop;
    case 15:
    case 16:
      WriteLogId(2015, TextOf(param), false, kRed);
      return kStop;
    case 17:
    case 18:
      WriteLogId(2070, TextOf(param), false, kRed);
      return kStop;
    // Logged in red like the errors above, but the engine is told to carry on, as for 28.
    case 26:
      WriteLogId(2007, TextOf(param), false, kRed);
      return kGoOn;
    case 28:
      WriteLog("Delayed patching peformed on the file (file in use): ", TextOf(param), true, kRed);
      return kGoOn;
    case VXPATCH_CB_PHASE:
    case VXPATCH_CB_CHECK:
    case VXPATCH_CB_COMMIT:
    case 9:
    case 10:
    case 11:
    case 12:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
      return kGoOn;
    default:  // 27, 0 and everything above 28
      WriteLog("Default Message ID from RTPatch: ", std::to_string(id), true, kRed);
      return kGoOn;
  }
}

// The title shows the whole percentage of files done, rewritten only when it
// grows. It shows the whole part rather than the rounded value, so that 199
// files of 200 read 99% and 100% means that every announced file is done.
void UpdateTitlePercentage() {
  const PatchProgress& progress = g_patchProgress;
  // Also keeps the division below from dividing by zero.
  if (progress.TotalFiles <= 0) return;  // no files announced: no percentage
  float percent =
      static_cast<float>(progress.FilesDone) * 100.0f / static_cast<float>(progress.TotalFiles);
  // Needs 64 bits because FilesDone can outgrow TotalFiles: 2147483647 done of 1 gives about
  // 214748364700 percent, which is capped only when it is stored.
  int64_t whole = static_cast<int64_t>(percent);
  if (whole <= progress.LastPercent) return;
  g_patchProgress.LastPercent = whole > INT32_MAX ? INT32_MAX : static_cast<int32_t>(whole);
  MainWindow().SetTitle("VXUpdate - " + std::to_string(g_patchProgress.LastPercent) + "% " +
                        GetMessageText(2124));
}

}  // namespace

// The abort flag is read last, after both pumps, so an abort raised while window messages are
// handled stops the engine at this callback, whatever answer the message itself earned.
void* VX_PATCH_CALL PatchProgressCallback(uint32_t id, void* param) {
  MainWindow().PumpMessages();
  void* answer = HandleMessage(id, param);
  UpdateTitlePercentage();
  MainWindow().PumpMessages();
  return g_session.AbortRequested ? kStop : answer;
}

// Maps error numbers 1 to 37 to messages 2013 to 2049, so "ept12" logs 2024. Text without "ept",
// or with a number outside that range, is logged whole under 2079.
void ReportPatchError(std::string_view text) {
  size_t at = text.find("ept");
  if (at == std::string_view::npos) {
    WriteLogId(2079, text, false, kRed);
    return;
  }
  // The digits directly behind "ept"; an absurdly long run is no known number.
  int64_t n = 0;
  // With no digit behind "ept" the loop does not run, and n stays 0 and fails the range check.
  for (size_t i = at + 3; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Growth stops once n reaches 1000, so it never exceeds four digits and cannot overflow:
    // "ept12345" ends at 1234 and is rejected.
    if (n < 1000) n = n * 10 + (text[i] - '0');
  }
  if (n < 1 || n > 37) {
    WriteLogId(2079, text, false, kRed);
    return;
  }
  WriteLogId(2012 + static_cast<int>(n), "", false, kRed);
  // Number 9 gives 2021 followed by 2144, the same pair that callback messages 13 and 14 log.
  if (n == 9) WriteLogId(2144, "", false, kRed);
  if (n == 36) ReportPatchedFileDetails();
}

}  // namespace vx
