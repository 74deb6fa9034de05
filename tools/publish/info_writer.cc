/*
 * Turns key and value pairs into one text for a reader that searches by substring, and checks any
 * such text against what it was meant to say. Composition works out which lines must precede
 * others, places them one at a time, appends the list lines and ends in the same check that
 * callers can run on a text extended later. On failure the caller gets false and a message, and a
 * composed text may then be partial.
 */
#include "tools/publish/info_writer.h"

#include "metadata/info_text.h"

namespace vx::publish {

bool ComposeInfoText(const InfoText& info, std::string* text, std::string* error) {
  const size_t n = info.lines.size();
  std::vector<std::string> rendered;
  for (const InfoLine& line : info.lines) rendered.push_back(line.key + "=" + line.value + "\n");
  // Line a must precede line b when b's text holds a's key.
  std::vector<std::vector<size_t>> after(n);
  std::vector<size_t> pending(n, 0);
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = 0; b < n; ++b) {
      // The search covers the whole rendered line, so a key inside another line's value counts
      // too. Two lines with the same key each hold the other's key and can never be ordered.
      if (a != b && rendered[b].find(info.lines[a].key) != std::string::npos) {
        after[a].push_back(b);
        ++pending[b];
      }
    }
  }
  // Kahn's order, taking the earliest ready line each time so that the
  // caller's order is kept wherever nothing forces another.
  std::vector<bool> done(n, false);
  text->clear();
  for (size_t placed = 0; placed < n; ++placed) {
    size_t next = n;
    for (size_t i = 0; i < n && next == n; ++i) {
      if (!done[i] && pending[i] == 0) next = i;
    }
    // No unplaced line is free of predecessors, so the rest contain a cycle. The error drops the
    // rendered line's final newline.
    if (next == n) {
      for (size_t i = 0; i < n; ++i) {
        if (!done[i]) {
          *error = "the keys of \"" + rendered[i].substr(0, rendered[i].size() - 1) +
                   "\" and another line hold each other, so one of them cannot be read";
          return false;
        }
      }
    }
    done[next] = true;
    *text += rendered[next];
    for (size_t b : after[next]) --pending[b];
  }
  for (const std::string& value : info.list_values) *text += info.list_key + "=" + value + "\n";
  return InfoTextReadsBack(info, *text, error);
}

bool InfoTextReadsBack(const InfoText& info, std::string_view text, std::string* error) {
  const std::string read = LowerInfoText(text);
  for (const InfoLine& line : info.lines) {
    std::string got = ReadInfoValue(read, line.key);
    if (got != LowerInfoText(line.value)) {
      *error =
          "\"" + line.key + "\" would be read as \"" + got + "\" instead of \"" + line.value + "\"";
      return false;
    }
  }
  for (const std::string& key : info.absent) {
    std::string got = ReadInfoValue(read, key);
    if (!got.empty()) {
      *error = "\"" + key + "\" would be read as \"" + got + "\" although it names nothing";
      return false;
    }
  }
  if (!info.list_key.empty()) {
    std::vector<std::string> got;
    ReadInfoValues(read, info.list_key, &got);
    std::vector<std::string> wanted;
    for (const std::string& value : info.list_values) wanted.push_back(LowerInfoText(value));
    // Compares whole vectors, so a missing, extra or reordered value fails as well as a changed
    // one.
    if (got != wanted) {
      *error = "the \"" + info.list_key + "\" lines would not be read back as written";
      return false;
    }
  }
  return true;
}

}  // namespace vx::publish
