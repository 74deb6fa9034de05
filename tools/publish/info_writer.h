// Writing information texts that the updater's reader reads back as meant.
//
// The reader finds a key by a substring search of the whole text, so a key
// that occurs inside an earlier line (version1.1 inside version1.10.1115=...)
// would read that line's value. ComposeInfoText orders the lines so that every
// key's own line comes first, and then reads the text back with the updater's
// own functions to prove it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::publish {

struct InfoLine {
  std::string key;    // lower case
  std::string value;  // lower case, one line
};

struct InfoText {
  std::vector<InfoLine> lines;  // each read with ReadInfoValue
  // Lines read together with ReadInfoValues (the "site" lines), in order,
  // written after every other line.
  std::string list_key;
  std::vector<std::string> list_values;
  // Keys that must read as empty (the version after the newest, for example).
  std::vector<std::string> absent;
};

// The text, each line ending in "\n". False with *error set when the lines
// cannot be ordered or would not read back as given.
bool ComposeInfoText(const InfoText& info, std::string* text, std::string* error);

// Whether `text` (a composed text, perhaps with lines added after it) reads
// back as `info` says; false with *error set otherwise.
bool InfoTextReadsBack(const InfoText& info, std::string_view text, std::string* error);

}  // namespace vx::publish
