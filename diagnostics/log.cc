#include "diagnostics/log.h"

#include <atomic>
#include <mutex>
#include <string>

#include "records/message_text.h"
#include "records/session_flags.h"

namespace vx {
namespace {

// Serialises the file's appends, so that lines of two threads never
// interleave in the file.
std::mutex g_log_file_mutex;

std::atomic<LogFolderLookup> g_log_folder{nullptr};

// The line as a text-mode file stores it: every line end a CR LF.
std::string WithCrLf(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 8);
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\n' && (i == 0 || line[i - 1] != '\r')) out.push_back('\r');
    out.push_back(line[i]);
  }
  return out;
}

void AppendToLogFile(std::string_view line) {
  LogFolderLookup lookup = g_log_folder.load();
  std::string folder;
  if (!lookup || !lookup(&folder)) return;
  auto file =
      platform::Files().Open(folder + "\\logs\\vxupdateLog.txt", platform::OpenMode::kAppend);
  if (!file) return;
  const std::string stored = WithCrLf(line);
  file->Write(stored.data(), stored.size());
}

}  // namespace

void WriteLog(std::string_view text, std::string_view detail, bool debugOnly, uint32_t colour) {
  UpdaterWindow& window = MainWindow();
  const bool debug = g_session.DebugMode.load();
  if (!debugOnly || debug) {
    if (debugOnly && colour == kWhite) colour = kYellow;
    std::string line;
    line.reserve(text.size() + detail.size() + 4);
    line.append(text).append(detail);
    // The window takes each line whole, on its own thread if it has one. It
    // is called outside the lock: a worker waiting for the window's thread
    // while holding it would wait for ever if that thread logged meanwhile.
    window.AppendLogLine(line, colour);
    if (debug) {
      std::lock_guard<std::mutex> lock(g_log_file_mutex);
      AppendToLogFile((colour == kRed ? "!!" : "") + line + "\n");
    }
  }
  window.SyncLogThumb();
}

void WriteLogId(int messageId, std::string_view detail, bool debugOnly, uint32_t colour) {
  WriteLog(GetMessageText(messageId), detail, debugOnly, colour);
}

void ReportFileError(int cause) {
  if (!g_session.DebugMode) return;
  static const char* const kTexts[] = {
      "No error.",
      "Generic File Open Failure.",
      "File not found.",
      "Bad Path.",
      "Too many open files.",
      "Access Denied.",
      "Invalid File.",
      "Remove current directory.",
      "Directory Full.",
      "Bad Seek.",
      "Hard IO.",
      "Sharing Violation.",
      "Lock Violation.",
      "Disk Full.",
      "End of File.",
  };
  if (cause >= 0 && cause < static_cast<int>(std::size(kTexts))) {
    WriteLog(kTexts[cause], "", true, kRed);
  } else {
    WriteLog("File Open Error Number: ", std::to_string(cause), true, kRed);
  }
}

std::string ShownPath(std::string_view path) { return platform::Files().NativePath(path); }

void ReportFileError(platform::FileErrorCause cause) { ReportFileError(static_cast<int>(cause)); }

void SetLogFolderLookup(LogFolderLookup lookup) { g_log_folder.store(lookup); }

}  // namespace vx
