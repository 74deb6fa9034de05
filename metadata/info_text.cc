/*
 * Pulls values out of key=value text by substring search and screens version texts before they
 * become parts of file names. ReadInfoValue and ReadInfoValues locate the key and the end of its
 * line, then LineValue cuts out the value. That range starts at the key, so an "=" earlier on the
 * line plays no part.
 */
#include "metadata/info_text.h"

#include "diagnostics/log.h"
#include "platform/text.h"

namespace vx {
namespace {

constexpr size_t kShownRefusedText = 80;

// The trimmed value of the line text[key_at, line_end).
std::string LineValue(std::string_view text, size_t key_at, size_t line_end) {
  std::string_view line = text.substr(key_at, line_end - key_at);
  size_t equals = line.find('=');
  // From "version1.69 = 1.70" this leaves " 1.70", which the trim turns into "1.70"; a second "="
  // would stay in the value.
  if (equals != std::string_view::npos) line.remove_prefix(equals + 1);
  return TrimInfoValue(line);
}

}  // namespace

std::string TrimInfoValue(std::string_view text) { return std::string(TrimWhiteSpace(text)); }

std::string ReadInfoValue(std::string_view text, std::string_view key) {
  size_t at = text.find(key);
  if (at == std::string_view::npos) return "";
  size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return "";
  return LineValue(text, at, end);
}

void ReadInfoValues(std::string_view text, std::string_view key, std::vector<std::string>* list) {
  size_t from = 0;
  for (;;) {
    size_t at = text.find(key, from);
    if (at == std::string_view::npos) return;
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return;
    if (text.substr(at, end - at).find('=') != std::string_view::npos) {
      list->push_back(LineValue(text, at, end));
    }
    // Past the "\n": resuming on it would find an empty key, or one that
    // begins with "\n", at the same place for ever.
    from = end + 1;
  }
}

std::string LowerInfoText(std::string_view text) { return LowerAscii(text); }

bool IsSafeVersionText(std::string_view text) {
  if (text.size() > kMaxVersionText) return false;
  for (char c : text) {
    // Comparing ranges instead of calling isdigit keeps the locale out and refuses bytes above 127
    // whether char is signed or not. "1.69" passes; "1/69" stops at the slash.
    if (c != '.' && (c < '0' || c > '9')) return false;
  }
  return true;
}

void ReportRefusedVersionText(std::string_view text) {
  std::string shown(text.substr(0, kShownRefusedText));
  if (text.size() > kShownRefusedText) shown += "...";
  WriteLog("The patch server's version text is not a version number: ", shown, false, kRed);
}

}  // namespace vx
