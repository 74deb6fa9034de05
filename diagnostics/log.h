// The log: coloured lines in the window's log view and, in debug mode, in the
// file "logs\vxupdateLog.txt" of the install folder.
//
// Callable from any thread; lines from two threads never interleave: each goes
// whole to the window (which takes one line at a time) and to the file (whose
// appends are serialised).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "records/window.h"

namespace vx {

// Appends text + detail as one line. Debug-only lines are dropped unless
// DebugMode is on, and a white one then shows in yellow.
void WriteLog(std::string_view text, std::string_view detail, bool debugOnly, uint32_t colour);
// WriteLog with the text of message `messageId` in the current language.
void WriteLogId(int messageId, std::string_view detail, bool debugOnly, uint32_t colour);
// Names the cause of a failed file open in a red debug-only line.
void ReportFileError(platform::FileErrorCause cause);
void ReportFileError(int cause);
// A game-notation path ("temp\\x.zip", "C:\\game\\tempupdate") as a log line shows
// it: in the operating system's own notation, so that it never mixes separators.
std::string ShownPath(std::string_view path);

// Finds the folder the log file goes into ("logs\vxupdateLog.txt" below it):
// the install folder without trailing separator, false when there is none. It
// must not log. Until the start-up installs one (and after nullptr), debug
// lines go to the view only.
using LogFolderLookup = bool (*)(std::string* folder);
void SetLogFolderLookup(LogFolderLookup lookup);

}  // namespace vx
