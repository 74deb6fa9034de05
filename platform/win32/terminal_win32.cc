// The terminal on Win32: the console read and written as UTF-16 text by the
// system and as UTF-8 by the updater; files and pipes byte for byte.
//
// A console that takes virtual-terminal sequences (Windows 10 and later, once
// asked) is shown the ANSI sequences the console front end writes on every
// system; an older one gets its colours and its cleared line as console calls.

#include "platform/win32/windows_api.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/terminal.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/utf16.h"

namespace vx::platform::win32 {
namespace {

constexpr uint32_t kConsoleOwnColour = 0xFFFFFF;

HANDLE StreamHandle(int stream) {
  return GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// The console attributes nearest to one of the log's colours (0x00BBGGRR),
// on the console's own background.
WORD AttributesFor(uint32_t colour, WORD own) {
  if (colour == kConsoleOwnColour) return own;
  const bool red = (colour & 0xFF) >= 0x80;
  const bool green = ((colour >> 8) & 0xFF) >= 0x80;
  const bool blue = ((colour >> 16) & 0xFF) >= 0x80;
  if (!red && !green && !blue) return own;
  WORD attributes = own & 0xF0;
  if (red) attributes |= FOREGROUND_RED;
  if (green) attributes |= FOREGROUND_GREEN;
  if (blue) attributes |= FOREGROUND_BLUE;
  return attributes | FOREGROUND_INTENSITY;
}

class Win32Terminal : public Terminal {
 public:
  // The console is the player's: its code page goes back as it was when the
  // updater ends normally.
  ~Win32Terminal() override {
    if (own_code_page_) SetConsoleOutputCP(own_code_page_);
  }

  int64_t ReadInput(char* buffer, size_t size) override {
    if (size == 0) return 0;
    std::lock_guard<std::mutex> lock(input_mu_);
    while (pending_.empty()) {
      HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
      if (!input || input == INVALID_HANDLE_VALUE) return 0;
      if (!IsConsole(input)) {
        DWORD got = 0;
        if (!ReadFile(input, buffer, static_cast<DWORD>(size < 65536 ? size : 65536), &got,
                      nullptr)) {
          DWORD error = GetLastError();
          return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : -1;
        }
        return got;
      }
      wchar_t wide[1024];
      DWORD got = 0;
      if (!ReadConsoleW(input, wide, 1024, &got, nullptr)) {
        // Ctrl+C ends a read in progress; the close request is handled elsewhere.
        if (GetLastError() == ERROR_OPERATION_ABORTED) continue;
        return -1;
      }
      if (got == 0) continue;
      std::wstring text = half_pair_ + std::wstring(wide, got);
      half_pair_.clear();
      if (text.back() >= 0xD800 && text.back() <= 0xDBFF) {
        half_pair_ = text.back();
        text.pop_back();
      }
      // Ctrl+Z at the start of a line is the console's end of input.
      if (!text.empty() && text[0] == 0x1A) return 0;
      pending_ = ToUtf8(text);
    }
    const size_t n = pending_.size() < size ? pending_.size() : size;
    pending_.copy(buffer, n);
    pending_.erase(0, n);
    return static_cast<int64_t>(n);
  }

  TerminalKind PrepareOutput(int stream) override {
    if (stream != 1 && stream != 2) return TerminalKind::kNone;
    // Bytes as the console front end writes them, as on POSIX: JSON lines end
    // with "\n" alone in a pipe too.
    std::fflush(stream == 1 ? stdout : stderr);
    _setmode(stream, _O_BINARY);
    HANDLE handle = StreamHandle(stream);
    DWORD mode = 0;
    if (!handle || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
      return TerminalKind::kNone;
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    {
      std::lock_guard<std::mutex> lock(output_mu_);
      if (!own_code_page_) own_code_page_ = GetConsoleOutputCP();
      if (GetConsoleScreenBufferInfo(handle, &info)) own_attributes_[stream] = info.wAttributes;
    }
    SetConsoleOutputCP(CP_UTF8);
    if (SetConsoleMode(handle,
                       mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      return TerminalKind::kSequences;
    }
    return TerminalKind::kCalls;
  }

  void SetColour(int stream, uint32_t colour) override {
    if (stream != 1 && stream != 2) return;
    std::lock_guard<std::mutex> lock(output_mu_);
    SetConsoleTextAttribute(StreamHandle(stream), AttributesFor(colour, own_attributes_[stream]));
  }

  void ClearLine(int stream) override {
    if (stream != 1 && stream != 2) return;
    HANDLE handle = StreamHandle(stream);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(handle, &info)) return;
    COORD start = {0, info.dwCursorPosition.Y};
    DWORD written = 0;
    FillConsoleOutputCharacterW(handle, L' ', static_cast<DWORD>(info.dwSize.X), start, &written);
    WORD own;
    {
      std::lock_guard<std::mutex> lock(output_mu_);
      own = own_attributes_[stream];
    }
    FillConsoleOutputAttribute(handle, own, static_cast<DWORD>(info.dwSize.X), start, &written);
    SetConsoleCursorPosition(handle, start);
  }

  void SetTitle(std::string_view title) override { SetConsoleTitleW(ToUtf16(title).c_str()); }
  bool TitleByCall() override { return true; }

 private:
  std::mutex input_mu_;
  std::string pending_;
  std::wstring half_pair_;
  std::mutex output_mu_;
  UINT own_code_page_ = 0;
  WORD own_attributes_[3] = {0, FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE,
                             FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE};
};

Win32Terminal g_terminal;

}  // namespace

void InstallTerminal() { TermSlot().Exchange(&g_terminal); }

}  // namespace vx::platform::win32
