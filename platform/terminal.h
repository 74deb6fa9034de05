// The console program's terminal: the lines a person types on standard input,
// and how standard output and error show text when they are a terminal.
//
// Text is UTF-8 both ways on every system. A POSIX terminal and a Windows
// console that takes virtual-terminal sequences show the console's colours
// and its redrawn progress line from ANSI control sequences in the text; an
// older Windows console takes them as calls (SetColour, ClearLine). On a file
// or a pipe, text goes out as it is, byte for byte.
//
// Nothing here throws. ReadInput may be called from any one thread at a time
// and may block until the process ends; the output calls come from the
// thread that writes the stream, after it has flushed its stdio buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/service.h"

namespace vx::platform {

enum class TerminalKind {
  kNone,       // not a terminal: a file, a pipe, or nothing at all
  kSequences,  // a terminal that takes ANSI control sequences
  kCalls,      // a console that shows plain text and takes its colours as calls
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Reads up to `size` bytes of standard input, as UTF-8 text (a console's
  // line end stays "\r\n"). Returns the number of bytes, 0 at the end of the
  // input, -1 when it cannot be read. Blocks until a line or the end comes.
  virtual int64_t ReadInput(char* buffer, size_t size) = 0;

  // Readies standard output (1) or error (2) for the console's text and says
  // how it shows it. Call once per stream before writing to it; on Windows it
  // makes the stream write bytes as they are (no "\n" to "\r\n") and the
  // console take UTF-8 and, where it can, virtual-terminal sequences.
  virtual TerminalKind PrepareOutput(int stream) = 0;

  // For kCalls: the text written to the stream from now on has this colour
  // (0x00BBGGRR); 0xFFFFFF is the console's own colour.
  virtual void SetColour(int stream, uint32_t colour) = 0;
  // For kCalls: blanks the line the cursor is on and puts the cursor at its start.
  virtual void ClearLine(int stream) = 0;
  // For kCalls, and for kSequences where TitleByCall: the console window's title.
  virtual void SetTitle(std::string_view title) = 0;
  // True when a terminal's title is set by SetTitle even where the terminal
  // takes sequences (a Windows console: Wine's does not take the title's).
  virtual bool TitleByCall() = 0;
};

Terminal& Term();
ServiceSlot<Terminal>& TermSlot();

}  // namespace vx::platform
