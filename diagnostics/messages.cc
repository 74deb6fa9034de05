/*
 * Parses the built-in message catalogues into one table and answers text lookups from it, and also
 * reads, names and selects the language. The table is filled on the first lookup and not changed
 * afterwards. GetMessageText adds g_install.LanguageOffset to the id it is given, so
 * SelectLanguage must have run before texts in the chosen language can be had; until then the
 * offset already in g_install applies.
 */
#include "diagnostics/messages.h"

#include <map>
#include <mutex>

#include "diagnostics/log.h"
#include "platform/files.h"
#include "resources/embedded.h"
#include "session/installation_context.h"
#include "session/window.h"

namespace vx {
namespace {

// Takes digits only, with no sign or blank. The limit of six keeps the value at 999999 or less, so
// the multiplication cannot overflow an int.
bool ParseId(std::string_view text, int* id) {
  if (text.empty() || text.size() > 6) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *id = value;
  return true;
}

// Parses `"text"` with escapes from the start of `rest`; the rest of the line
// must be blank.
bool ParseQuoted(std::string_view rest, std::string* text) {
  if (rest.empty() || rest[0] != '"') return false;
  text->clear();
  size_t i = 1;
  for (; i < rest.size(); ++i) {
    char c = rest[i];
    // Only a bare quote gets here, because the escape branch below consumes the character after a
    // backslash: "a\"b" is read as a"b.
    if (c == '"') break;
    if (c != '\\') {
      text->push_back(c);
      continue;
    }
    // A backslash as the last character has nothing to escape, so the line is rejected before rest
    // is read past its end.
    if (++i == rest.size()) return false;
    switch (rest[i]) {
      case 'r':
        text->push_back('\r');
        break;
      case 'n':
        text->push_back('\n');
        break;
      case 't':
        text->push_back('\t');
        break;
      case '"':
        text->push_back('"');
        break;
      case '\\':
        text->push_back('\\');
        break;
      default:
        return false;
    }
  }
  if (i >= rest.size()) return false;  // no closing quote
  // Steps over the closing quote. Anything but blanks after it fails the line, so a comment cannot
  // follow a text on the same line.
  for (++i; i < rest.size(); ++i) {
    if (rest[i] != ' ' && rest[i] != '\t') return false;
  }
  return true;
}

class Catalogue {
 public:
  // The static local is built once, on first use, even if several threads arrive together. It is
  // const from then on, so lookups need no lock.
  static const Catalogue& Get() {
    static const Catalogue catalogue;
    return catalogue;
  }
  // The pointer leads into the table itself and stays valid because entries are neither removed
  // nor replaced.
  const std::string* Find(int id) const {
    auto it = texts_.find(id);
    return it == texts_.end() ? nullptr : &it->second;
  }

 private:
  Catalogue() {
    for (const auto& file : resources::CatalogueFiles()) {
      // Entries are gathered here first because ParseCatalogue may have appended some before it
      // meets a bad line; they are then dropped with the vector.
      std::vector<std::pair<int, std::string>> entries;
      int bad_line = 0;
      // The built-in files are checked by the tests; a damaged one adds nothing.
      if (!ParseCatalogue(file.text(), &entries, &bad_line)) continue;
      // emplace leaves an existing id alone, so when two files define the same id the earlier
      // file's text stands.
      for (auto& [id, text] : entries) texts_.emplace(id, std::move(text));
    }
  }
  std::map<int, std::string> texts_;
};

}  // namespace

// Each line is blank, a # comment, or an id, blanks and a quoted text, as in: 7 "a\tb". Parsing
// stops at the first line of any other form. Entries are appended without clearing the vector, and
// those before a bad line remain in it on failure.
bool ParseCatalogue(std::string_view data, std::vector<std::pair<int, std::string>>* entries,
                    int* bad_line) {
  std::map<int, bool> seen;
  int line_number = 0;
  while (!data.empty()) {
    // Blank and comment lines count too, so bad_line is the line's position in the file, starting
    // at 1.
    ++line_number;
    size_t end = data.find('\n');
    std::string_view line = data.substr(0, end);
    data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    line.remove_prefix(first);
    size_t space = line.find_first_of(" \t");
    int id = 0;
    std::string text;
    bool ok = space != std::string_view::npos && ParseId(line.substr(0, space), &id);
    if (ok) {
      std::string_view rest = line.substr(space);
      rest.remove_prefix(rest.find_first_not_of(" \t") == std::string_view::npos
                             ? rest.size()
                             : rest.find_first_not_of(" \t"));
      // A repeated id makes its line bad, but only within one call, since seen is local. Ids are
      // compared as numbers, so 07 repeats 7.
      ok = ParseQuoted(rest, &text) && !seen[id];
    }
    if (!ok) {
      if (bad_line) *bad_line = line_number;
      return false;
    }
    seen[id] = true;
    entries->emplace_back(id, std::move(text));
  }
  return true;
}

// The id is used as given, without the language offset; an unknown one yields an empty string.
std::string GetBaseMessageText(int id) {
  const std::string* text = Catalogue::Get().Find(id);
  return text ? *text : std::string();
}

// With offset 400, message 2110 is looked up as 2510. An id missing at the offset gives an empty
// text, with no fall back to the base message.
std::string GetMessageText(int id) { return GetBaseMessageText(id + g_install.LanguageOffset); }

// Tests the exact id, so a caller asking about the current language must add the offset first.
bool HasMessage(int id) { return Catalogue::Get().Find(id) != nullptr; }

std::string GetButtonCaption(int id) {
  // Offset 1400 is the one SelectLanguage sets for language 131 when a font was created. These
  // three captions then come from constants, and other ids take the usual lookup.
  if (g_install.LanguageOffset == 1400) {
    if (id == 2003) return kJapaneseUpdate;
    if (id == 2002) return kJapaneseCancel;
    if (id == 2004) return kJapaneseClose;
  }
  return GetMessageText(id);
}

bool ReadLanguageFromTalkTable(std::string_view folder, int* number) {
  platform::FileErrorCause cause = platform::FileErrorCause::kNone;
  auto file = platform::Files().Open(std::string(folder) + "dialog.tlk", platform::OpenMode::kRead,
                                     &cause);
  if (!file) {
    WriteLogId(2110, "", false, kRed);
    ReportFileError(cause);
    return false;
  }
  *number = 0;
  unsigned char bytes[4];
  size_t got = 0;
  if (file->Seek(8)) {
    // A read may deliver fewer than the bytes asked for, so it is repeated until all four are in
    // or the file ends or fails.
    while (got < sizeof bytes) {
      int64_t n = file->Read(bytes + got, sizeof bytes - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  if (got < sizeof bytes) {
    WriteLogId(2110, "", false, kRed);
    return false;
  }
  uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                   static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  *number = static_cast<int32_t>(value);
  return true;
}

// BetaClient overrides the number. An unlisted number leaves the caller's name in place, so the
// caller should pass in a usable default.
void GetLanguageName(int number, std::string* name) {
  if (g_install.BetaClient) {
    *name = "beta";
  } else {
    switch (number) {
      case 0:
        *name = "English";
        break;
      case 1:
        *name = "French";
        break;
      case 2:
        *name = "German";
        break;
      case 3:
        *name = "Italian";
        break;
      case 4:
        *name = "Spanish";
        break;
      case 5:
        *name = "Polish";
        break;
      case 6:
        *name = "Russian";
        break;
      case 128:
        *name = "Korean";
        break;
      case 129:
        *name = "Chinese";
        break;
      case 130:
        *name = "ChineseS";
        break;
      case 131:
        *name = "Japanese";
        break;
      default:
        WriteLog("Unknown language Type: ", std::to_string(number), true, kRed);
        break;
    }
  }
  if (platform::Files().Open("vxm2bpg.ini", platform::OpenMode::kRead)) *name += "-bpg";
}

// The offset is stored on every call, 0 for unlisted numbers, while the character set and font are
// touched only by the languages that choose one.
void SelectLanguage(int number) {
  UpdaterWindow& window = MainWindow();
  int offset = 0;
  int charset = -1;
  bool font = false;
  switch (number) {
    case 1:
      offset = 200;
      break;
    case 2:
      offset = 400;
      break;
    case 3:
      offset = 800;
      break;
    case 4:
      offset = 600;
      break;
    case 5:
      offset = 1200;
      charset = 238;
      break;
    case 6:
      offset = 1600;
      charset = 204;
      break;
    case 128:
      font = window.CreateLanguageFont({20, 400, 129, "MS Sans Serif"});
      if (font) offset = 1000;
      break;
    case 129:
    case 130:
      charset = 136;
      break;
    case 131:
      // The second font is tried only if the first cannot be created. The character set below is
      // chosen even when both fail, but the offset then stays 0.
      font = window.CreateLanguageFont({20, 400, 128, "MS ????"}) ||
             window.CreateLanguageFont({20, 400, 128, "ARIALUNI"});
      if (font) offset = 1400;
      charset = 128;
      break;
    default:
      break;
  }
  g_install.LanguageOffset = offset;
  if (charset >= 0) window.SetLogCharset(charset);
  if (font) {
    WriteLog("Setting a DBCS font", "", true, kGreen);
    window.UseLanguageFont();
  }
}

}  // namespace vx
