#include "platform/win32/child_process.h"

#include <mutex>

#include "platform/win32/paths.h"
#include "platform/win32/utf16.h"

namespace vx::platform::win32 {
namespace {

constexpr size_t kMaxCommandLine = 32767;

std::mutex g_start_mu;

// One argument as the C runtime reads it back: quoted when it holds blanks
// or quotes (or is empty); backslashes are doubled only before a quote.
void AppendQuoted(const std::wstring& arg, std::wstring* line) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line->append(arg);
    return;
  }
  line->push_back(L'"');
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line->append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  line->append(2 * backslashes, L'\\');
  line->push_back(L'"');
}

// Makes a handle inheritable for one start; true when it changed it.
bool MakeInheritable(HANDLE handle) {
  DWORD flags = 0;
  if (!handle || handle == INVALID_HANDLE_VALUE || !GetHandleInformation(handle, &flags)) {
    return false;
  }
  if (flags & HANDLE_FLAG_INHERIT) return false;
  return SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != 0;
}

}  // namespace

bool BuildCommandLine(const std::vector<std::string>& argv, std::wstring* line) {
  line->clear();
  for (size_t i = 0; i < argv.size(); ++i) {
    std::wstring arg;
    if (!ToUtf16Exact(argv[i], &arg)) return false;
    if (i == 0) {
      // The program name is read up to its closing quote, without escapes.
      if (arg.find(L'"') != std::wstring::npos) return false;
      bool quote = arg.empty() || arg.find_first_of(L" \t") != std::wstring::npos;
      line->append(quote ? L"\"" + arg + L"\"" : arg);
      continue;
    }
    line->push_back(L' ');
    AppendQuoted(arg, line);
  }
  return line->size() < kMaxCommandLine;
}

bool StartChild(const ChildStart& start, PROCESS_INFORMATION* info) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  const bool pass_handles = start.std_input || start.std_output || start.std_error;
  if (pass_handles) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = start.std_input;
    startup.hStdOutput = start.std_output;
    startup.hStdError = start.std_error;
  }
  std::wstring line = start.command_line;  // CreateProcessW may write to it
  std::lock_guard<std::mutex> lock(g_start_mu);
  HANDLE changed[3] = {};
  int count = 0;
  for (HANDLE handle : {start.std_input, start.std_output, start.std_error}) {
    bool seen = false;
    for (int i = 0; i < count; ++i) seen = seen || changed[i] == handle;
    if (!seen && MakeInheritable(handle)) changed[count++] = handle;
  }
  DWORD flags = start.flags | (start.environment ? CREATE_UNICODE_ENVIRONMENT : 0);
  BOOL created =
      CreateProcessW(start.program.c_str(), line.data(), nullptr, nullptr, pass_handles, flags,
                     const_cast<wchar_t*>(start.environment), nullptr, &startup, info);
  DWORD error = GetLastError();
  for (int i = 0; i < count; ++i) SetHandleInformation(changed[i], HANDLE_FLAG_INHERIT, 0);
  SetLastError(error);
  return created != 0;
}

}  // namespace vx::platform::win32
