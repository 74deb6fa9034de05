/*
 * Copies the text in one pass into a new string, escaping control bytes on the way.
 */
#include "ui/console/terminal_text.h"

#include <cstdio>

namespace vx::ui {

std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char escaped[12];
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The next round writes the "\n"; a "\r" without one falls through and shows as \x0d.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n' || c == '\t') {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // `++i` consumes the second byte as well, so 0xc2 0x9b becomes \xc2\x9b and no raw byte
      // follows.
      std::snprintf(escaped, sizeof escaped, "\\xc2\\x%02x", static_cast<unsigned char>(text[++i]));
      out += escaped;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace vx::ui
