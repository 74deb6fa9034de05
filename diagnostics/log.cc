#include "diagnostics/log.h"

#include <mutex>
#include <string>

#include "diagnostics/messages.h"
#include "session/install_folder.h"
#include "session/session_flags.h"

namespace vx {
namespace {

// Serialises whole entries, so that lines of two threads never interleave in
// the view or in the file. Recursive because a window may log while it paints.
std::recursive_mutex g_log_mutex;

void AppendToLogFile(const std::string& line) {
  std::string folder;
  if (!ResolveInstallFolder(&folder, /*allowRepair=*/true, /*quiet=*/true)) return;
  auto file = platform::Files().Open(folder + "\\logs\\vxupdateLog.txt", platform::OpenMode::kAppend);
  if (file) file->Write(line.data(), line.size());
}

}  // namespace

void WriteLog(std::string_view text, std::string_view detail, bool debugOnly, uint32_t colour) {
  std::lock_guard<std::recursive_mutex> lock(g_log_mutex);
  UpdaterWindow& window = MainWindow();
  const bool debug = g_session.DebugMode.load();
  if (!debugOnly || debug) {
    if (debugOnly && colour == kWhite) colour = kYellow;
    std::string line;
    line.reserve(text.size() + detail.size() + 4);
    line.append(text).append(detail);
    window.AppendLogLine(line, colour);
    if (debug) AppendToLogFile((colour == kRed ? "!!" : "") + line + "\r\n");
  }
  window.SyncLogThumb();
}

void WriteLogId(int messageId, std::string_view detail, bool debugOnly, uint32_t colour) {
  WriteLog(GetMessageText(messageId), detail, debugOnly, colour);
}

void ReportFileError(int cause) {
  if (!g_session.DebugMode) return;
  static const char* const kTexts[] = {
      "No error.",          "Generic File Open Failure.", "File not found.",
      "Bad Path.",          "Too many open files.",       "Access Denied.",
      "Invalid File.",      "Remove current directory.",  "Directory Full.",
      "Bad Seek.",          "Hard IO.",                   "Sharing Violation.",
      "Lock Violation.",    "Disk Full.",                 "End of File.",
  };
  if (cause >= 0 && cause < static_cast<int>(std::size(kTexts))) {
    WriteLog(kTexts[cause], "", true, kRed);
  } else {
    WriteLog("File Open Error Number: ", std::to_string(cause), true, kRed);
  }
}

void ReportFileError(platform::FileErrorCause cause) { ReportFileError(static_cast<int>(cause)); }

}  // namespace vx
