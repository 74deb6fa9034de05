/*
 * Builds package entries from the catalogue text. The parser walks the lines of the key section,
 * takes the key from each one and calls GetListValue for each further section to fetch the value
 * filed under that key. Both start from LastHeader, so when a header is repeated the last section
 * is the one read. Nothing is kept between calls.
 */
#include "content/optional_content_list.h"

#include "platform/text.h"

namespace vx {
namespace {

constexpr size_t kNone = std::string_view::npos;

// The offset of the header's last occurrence, kNone when it does not occur.
// Each further search starts after the line end that follows a hit.
size_t LastHeader(std::string_view text, std::string_view header) {
  size_t last = kNone;
  for (size_t from = 0;;) {
    size_t hit = text.find(header, from);
    if (hit == kNone) break;
    last = hit;
    size_t line_end = text.find('\n', hit);
    if (line_end == kNone) break;
    from = line_end + 1;
  }
  return last;
}

}  // namespace

std::string GetListValue(std::string_view text, std::string_view header, std::string_view key) {
  size_t section = LastHeader(text, header);
  if (section == kNone) return {};
  size_t at = text.find(key, section);
  if (at == kNone) return {};
  size_t end = text.find('\n', at);
  std::string_view line = text.substr(at, end == kNone ? kNone : end - at);
  size_t equals = line.find('=');
  // For key "file1" the line "file1 = a.hak" gives "a.hak". A line without an equals sign is
  // returned from the key onwards.
  if (equals != kNone) line.remove_prefix(equals + 1);
  return std::string(TrimWhiteSpace(line));
}

std::vector<OptionalContentEntry> ParseOptionalContentList(std::string_view text,
                                                           std::string_view header,
                                                           std::string_view keyWord) {
  std::vector<OptionalContentEntry> entries;
  // An empty key word would match at the line end where the search resumes, so the loop could stay
  // there for ever.
  if (keyWord.empty()) return entries;
  size_t position = LastHeader(text, header);
  if (position == kNone) position = 0;
  for (;;) {
    size_t key_at = text.find(keyWord, position);
    if (key_at == kNone) break;
    size_t line_end = text.find('\n', key_at);
    // The key word must lie before the next section begins.
    size_t next_section = text.find('[', position + 1);
    // The '[' search starts one past position: first that skips the header's own bracket, later it
    // begins at the next line's first character. The key section must be followed by another one,
    // or no entry is taken.
    if (next_section == kNone || next_section < key_at) break;
    std::string_view line =
        line_end == kNone ? std::string_view() : text.substr(key_at, line_end - key_at);
    size_t equals = line.find('=');
    if (equals != kNone) {
      std::string key(TrimWhiteSpace(line.substr(0, equals)));
      OptionalContentEntry entry;
      entry.key_file = std::string(TrimWhiteSpace(line.substr(equals + 1)));
      entry.md5 = GetListValue(text, "[MD5]", key);
      entry.package_name = GetListValue(text, "[Package Name]", key);
      entry.url = GetListValue(text, "[URL]", key);
      entry.size_text = GetListValue(text, "[Size]", key);
      entry.time_text = GetListValue(text, "[Time]", key);
      // One missing value drops the whole package without a log line.
      if (!entry.md5.empty() && !entry.package_name.empty() && !entry.url.empty() &&
          !entry.size_text.empty() && !entry.time_text.empty()) {
        entries.push_back(std::move(entry));
      }
    }
    // A last line without a line end is never taken.
    if (line_end == kNone) break;
    position = line_end;
  }
  return entries;
}

}  // namespace vx
