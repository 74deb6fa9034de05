// INI files: reads through SimpleIni, writes as line edits.
//
// Reads follow GetPrivateProfileString: names matched without regard to
// (ASCII) case, blanks trimmed around names, values and inside the brackets,
// one pair of matching quotes around a value dropped, the first of several
// equal keys wins, and the fallback loses its trailing spaces.
//
// Writes do not go through SimpleIni's Save: that re-renders the whole file,
// dropping comments after the last key, lines it cannot parse, and duplicate
// keys, and changing padding and blank lines. The game's own files must keep
// all of that, so a write changes one line (or adds one, or a section at the
// end) and leaves every other byte as it was, as WritePrivateProfileString
// does. The edited text is parsed again with SimpleIni before it is stored:
// unless it reads back the new value and everything else as before, the write
// fails and the file is not touched.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/common/services_common.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"

namespace vx::platform {
namespace {

// The blanks of the file format (those SimpleIni trims).
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The file's bytes; a missing file reads as empty. False when it exists but
// cannot be read.
bool LoadFile(std::string_view path, std::string* contents) {
  contents->clear();
  FileErrorCause cause = FileErrorCause::kNone;
  std::unique_ptr<File> file = Files().Open(path, OpenMode::kRead, &cause);
  if (!file) return cause == FileErrorCause::kFileNotFound || cause == FileErrorCause::kBadPath;
  char buffer[16384];
  for (;;) {
    int64_t got = file->Read(buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    contents->append(buffer, static_cast<size_t>(got));
  }
}

// A file parsed as SimpleIni reads it: case-insensitive, the first of equal keys kept.
class Parsed {
 public:
  explicit Parsed(const std::string& text) : ini_(false, true, false) {
    ok_ = ini_.LoadData(text.data(), text.size()) >= 0;
  }
  bool ok() const { return ok_; }
  // The raw (trimmed) value, or nullptr.
  const char* Find(const std::string& section, const std::string& key) const {
    return ini_.GetValue(section.c_str(), key.c_str(), nullptr);
  }
  // Every section and entry, in a form that two files can be compared by:
  // (section, key, index among equal keys) -> value; a section alone has key "\n".
  std::map<std::tuple<std::string, std::string, int>, std::string> Entries() const {
    std::map<std::tuple<std::string, std::string, int>, std::string> entries;
    CSimpleIniA::TNamesDepend sections;
    ini_.GetAllSections(sections);
    for (const auto& section : sections) {
      std::string name = LowerAscii(section.pItem);
      entries[{name, "\n", 0}] = "";
      const CSimpleIniA::TKeyVal* keys = ini_.GetSection(section.pItem);
      if (!keys) continue;
      std::map<std::string, int> seen;
      for (const auto& [key, value] : *keys) {
        std::string key_name = LowerAscii(key.pItem);
        entries[{name, key_name, seen[key_name]++}] = value;
      }
    }
    return entries;
  }

 private:
  CSimpleIniA ini_;
  bool ok_ = false;
};

// GetPrivateProfileString drops one pair of matching quotes around a value.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// One line of a file, without its line break.
struct Line {
  size_t begin = 0;  // offset of the line's first byte
  size_t end = 0;    // offset of its line break (or the end of the file)
};

std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  // A UTF-8 byte order mark is no part of the first line (SimpleIni skips it too).
  size_t begin = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (begin < text.size()) {
    size_t newline = text.find('\n', begin);
    size_t next = newline == std::string::npos ? text.size() : newline + 1;
    size_t end = newline == std::string::npos ? text.size() : newline;
    if (end > begin && text[end - 1] == '\r') --end;
    lines.push_back({begin, end});
    begin = next;
  }
  return lines;
}

enum class LineKind { kOther, kSection, kKey };

// What a line is, and its section or key name (trimmed).
LineKind Classify(std::string_view line, std::string_view* name) {
  size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) ++start;
  line.remove_prefix(start);
  if (line.empty() || line.front() == ';' || line.front() == '#') return LineKind::kOther;
  if (line.front() == '[') {
    size_t close = line.find(']');
    if (close == std::string_view::npos) return LineKind::kOther;
    *name = Trim(line.substr(1, close - 1));
    return LineKind::kSection;
  }
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) return LineKind::kOther;
  *name = Trim(line.substr(0, equals));
  return name->empty() ? LineKind::kOther : LineKind::kKey;
}

bool HasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The file's line break: that of its first line; CRLF for a new file or one
// of a single line, as the game's system writes them.
std::string LineBreakOf(const std::string& text) {
  size_t lf = text.find('\n');
  return lf != std::string::npos && (lf == 0 || text[lf - 1] != '\r') ? "\n" : "\r\n";
}

// The file with the key set: the first matching key line (in any section of
// that name, as the reader sees them merged) gets the new value, else a line
// is added after the last key of the first section of that name, else the
// section is added at the end.
std::string Edited(const std::string& text, std::string_view section, std::string_view key,
                   std::string_view value) {
  const std::string eol = LineBreakOf(text);
  bool in_section = false;      // inside a section of that name
  bool in_first = false;        // inside the first one
  std::optional<size_t> after;  // where a new key line goes
  for (const Line& line : SplitLines(text)) {
    std::string_view content(text.data() + line.begin, line.end - line.begin);
    std::string_view name;
    LineKind kind = Classify(content, &name);
    if (kind == LineKind::kSection) {
      in_section = EqualsNoCase(name, section);
      in_first = in_section && !after;
      if (in_first) after = line.end;
    } else if (kind == LineKind::kKey && in_section) {
      if (EqualsNoCase(name, key)) {
        // Keep the line's own spelling and padding up to the value.
        size_t start = line.begin + content.find('=') + 1;
        while (start < line.end && (text[start] == ' ' || text[start] == '\t')) ++start;
        return text.substr(0, start) + std::string(value) + text.substr(line.end);
      }
      if (in_first) after = line.end;
    }
  }
  std::string entry = std::string(key) + "=" + std::string(value);
  if (after) return text.substr(0, *after) + eol + entry + text.substr(*after);
  std::string result = text;
  if (!result.empty() && result.back() != '\n') result += eol;
  return result + "[" + std::string(section) + "]" + eol + entry + eol;
}

class SimpleIniFiles : public IniFiles {
 public:
  std::string ReadString(std::string_view file, std::string_view section, std::string_view key,
                         std::string_view fallback, size_t max_chars) override {
    std::string text;
    if (LoadFile(file, &text)) {
      Parsed parsed(text);
      const char* value =
          parsed.ok() ? parsed.Find(std::string(Trim(section)), std::string(Trim(key))) : nullptr;
      if (value) return std::string(Unquote(value).substr(0, max_chars));
    }
    while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
    return std::string(fallback.substr(0, max_chars));
  }

  bool WriteString(std::string_view file, std::string_view section, std::string_view key,
                   std::string_view value) override {
    section = Trim(section);
    key = Trim(key);
    // Names and values that could not be read back as written, or that would
    // add lines of their own, are refused rather than written.
    if (section.empty() || key.empty() || HasLineBreakOrNul(section) || HasLineBreakOrNul(key) ||
        HasLineBreakOrNul(value) || section.find(']') != std::string_view::npos ||
        key.find('=') != std::string_view::npos || key.front() == ';' || key.front() == '#' ||
        key.front() == '[') {
      return false;
    }
    std::string text;
    if (!LoadFile(file, &text)) return false;
    // Not a text file: SimpleIni would stop at the first NUL.
    if (text.find('\0') != std::string::npos) return false;

    std::string edited = Edited(text, section, key, value);
    if (!ReadsBackAsIntended(text, edited, section, key, value)) return false;
    return Files().ReplaceFileContents(file, edited);
  }

 private:
  static bool ReadsBackAsIntended(const std::string& before, const std::string& after,
                                  std::string_view section, std::string_view key,
                                  std::string_view value) {
    Parsed old_file(before), new_file(after);
    if (!old_file.ok() || !new_file.ok()) return false;
    const char* stored = new_file.Find(std::string(section), std::string(key));
    if (!stored || std::string_view(stored) != Trim(value)) return false;
    auto expected = old_file.Entries();
    std::string section_name = LowerAscii(section), key_name = LowerAscii(key);
    expected[{section_name, "\n", 0}] = "";
    expected[{section_name, key_name, 0}] = stored;
    return new_file.Entries() == expected;
  }
};

SimpleIniFiles g_ini;

}  // namespace

}  // namespace vx::platform

namespace vx::platform::common {

void InstallIni() { IniSlot().Exchange(&g_ini); }

}  // namespace vx::platform::common
