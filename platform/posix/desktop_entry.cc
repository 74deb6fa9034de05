#include "platform/posix/desktop_entry.h"

#include <string_view>

namespace vx::platform::posix {
namespace {

bool HasControl(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The escapes of string values; a leading blank would otherwise be dropped.
std::string EscapeValue(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == ' ' && i == 0) {
      out += "\\s";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool NeedsQuotes(std::string_view arg) {
  if (arg.empty()) return true;
  for (char c : arg) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' ||
                 c == '@';
    if (!plain) return true;
  }
  return false;
}

// One argument of the Exec key, before the string escapes: quoted when needed,
// with '"', '`', '$' and '\' escaped inside the quotes, and '%' doubled so that
// it is not a field code.
std::string QuoteArgument(std::string_view arg) {
  std::string out;
  const bool quote = NeedsQuotes(arg);
  if (quote) out.push_back('"');
  for (char c : arg) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
    out.push_back(c);
  }
  if (quote) out.push_back('"');
  return out;
}

}  // namespace

bool DesktopEntryText(const DesktopEntry& entry, std::string* text) {
  if (entry.exec.empty() || HasControl(entry.name) || HasControl(entry.working_folder)) {
    return false;
  }
  std::string exec;
  for (const std::string& arg : entry.exec) {
    if (HasControl(arg)) return false;
    if (!exec.empty()) exec.push_back(' ');
    exec += QuoteArgument(arg);
  }
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  out += "Name=" + EscapeValue(entry.name) + "\n";
  out += "Exec=" + EscapeValue(exec) + "\n";
  if (!entry.working_folder.empty()) out += "Path=" + EscapeValue(entry.working_folder) + "\n";
  out += "Terminal=false\n";
  *text = std::move(out);
  return true;
}

}  // namespace vx::platform::posix
