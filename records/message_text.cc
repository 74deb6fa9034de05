#include "records/message_text.h"

#include <map>

#include "records/installation_context.h"
#include "resources/embedded.h"

namespace vx {
namespace {

bool ParseId(std::string_view text, int* id) {
  // At most six digits keeps the value at 999999 or below, so the int arithmetic cannot overflow.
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
    if (c == '"') break;
    if (c != '\\') {
      text->push_back(c);
      continue;
    }
    // A backslash as the last character has nothing to escape, so the line is rejected.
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
  for (++i; i < rest.size(); ++i) {
    if (rest[i] != ' ' && rest[i] != '\t') return false;
  }
  return true;
}

class Catalogue {
 public:
  static const Catalogue& Get() {
    // Built once, on first use; the language guarantees this even when several threads arrive
    // together.
    static const Catalogue catalogue;
    return catalogue;
  }
  const std::string* Find(int id) const {
    auto it = texts_.find(id);
    // The map never changes after construction, so the pointer stays valid as long as the
    // catalogue does.
    return it == texts_.end() ? nullptr : &it->second;
  }

 private:
  Catalogue() {
    for (const auto& file : resources::CatalogueFiles()) {
      std::vector<std::pair<int, std::string>> entries;
      int bad_line = 0;
      // The built-in files are checked by the tests; a damaged one adds nothing.
      if (!ParseCatalogue(file.text(), &entries, &bad_line)) continue;
      // emplace keeps an existing entry, so when two files share an id the earlier file's text
      // wins.
      for (auto& [id, text] : entries) texts_.emplace(id, std::move(text));
    }
  }
  std::map<int, std::string> texts_;
};

}  // namespace

bool ParseCatalogue(std::string_view data, std::vector<std::pair<int, std::string>>* entries,
                    int* bad_line) {
  std::map<int, bool> seen;
  int line_number = 0;
  while (!data.empty()) {
    ++line_number;
    size_t end = data.find('\n');
    std::string_view line = data.substr(0, end);
    // A last line without a line feed is still parsed, and the emptied view then ends the loop.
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
      // An id may appear once per file; a repeat is an error, like a malformed line.
      ok = ParseQuoted(rest, &text) && !seen[id];
    }
    if (!ok) {
      if (bad_line) *bad_line = line_number;
      return false;
    }
    seen[id] = true;
    // Entries are appended as they are read, so after a failure the vector still holds those
    // before the bad line.
    entries->emplace_back(id, std::move(text));
  }
  return true;
}

std::string GetBaseMessageText(int id) {
  const std::string* text = Catalogue::Get().Find(id);
  // An unknown id gives empty text; HasMessage tells that apart from an empty message.
  return text ? *text : std::string();
}

// With an offset of 1400, id 2005 is looked up as 3405.
std::string GetMessageText(int id) { return GetBaseMessageText(id + g_install.LanguageOffset); }

std::string GetBoxMessageText(int id) {
  const std::string* text = Catalogue::Get().Find(id + g_install.LanguageOffset);
  return text ? *text : GetBaseMessageText(id);
}

// Takes the id as it stands, without adding the language offset.
bool HasMessage(int id) { return Catalogue::Get().Find(id) != nullptr; }

std::string GetButtonCaption(int id) {
  // At this offset three captions come from constants and the catalogue is not consulted; other
  // ids take the usual path.
  if (g_install.LanguageOffset == 1400) {
    if (id == 2003) return kJapaneseUpdate;
    if (id == 2002) return kJapaneseCancel;
    if (id == 2004) return kJapaneseClose;
  }
  return GetMessageText(id);
}

}  // namespace vx
