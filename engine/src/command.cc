#include "vxpatch/command.h"

#include <vector>

#include "vxpatch/paths.h"

namespace vxpatch {

Status ParseCommand(std::string_view text, Command* command) {
  *command = Command();
  std::vector<std::string> names;
  size_t i = 0;
  while (true) {
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) {
      ++i;
    }
    if (i == text.size()) break;
    if (text[i] == '"') {
      const size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) return Fail(kBadCommand, "unterminated quote");
      // There are no escapes inside quotes, and a closing quote ends the name even without a
      // blank: "a b"c gives the two names a b and c. An empty pair of quotes counts as a name.
      names.emplace_back(text.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' &&
           text[end] != '\n' && text[end] != '"') {
      ++end;
    }
    std::string_view word = text.substr(i, end - i);
    i = end;
    // The word holds at least one character, since blanks and quotes were dealt with above. Quoted
    // names never get here, so they may begin with a dash.
    if (word[0] == '-') {
      if (FoldCase(word) == "-u") {
        command->skip_new = true;
      } else {
        return Fail(kBadCommand, "unknown option", word);
      }
      continue;
    }
    names.emplace_back(word);
  }
  if (names.size() != 2) {
    return Fail(kBadCommand, names.size() < 2 ? "target folder and patch file expected"
                                              : "only one folder and one patch file may be named");
  }
  command->target = std::move(names[0]);
  command->patch = std::move(names[1]);
  return {};
}

}  // namespace vxpatch
