// The optional content catalogue: a text of sections ("[Key Files]", "[MD5]",
// "[Package Name]", "[URL]", "[Size]", "[Time]") whose lines key=value tie
// one package's values together by their key (file1, file2, ...).
//
// Searches are case-sensitive substring searches, as the catalogue's readers
// have always made them: a key is found wherever its text occurs, so with
// file1 and file10 in one section, file1 must come first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx {

struct OptionalContentEntry {
  std::string key_file;  // the file whose presence and MD5 show the package is installed
  std::string md5;
  std::string package_name;
  std::string url;
  std::string size_text;  // shown as given
  std::string time_text;  // the download time at 56K, shown as given
};

// The entries of the lines of section `header` whose key contains `keyWord`,
// in order; an entry is kept only when its five other values are non-empty.
std::vector<OptionalContentEntry> ParseOptionalContentList(std::string_view text,
                                                           std::string_view header,
                                                           std::string_view keyWord);

// The trimmed value of the first line at or after the last `header` that
// contains `key`; empty when there is none.
std::string GetListValue(std::string_view text, std::string_view header, std::string_view key);

}  // namespace vx
