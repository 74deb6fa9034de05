// INI reads and writes over any file contents. The first three bytes choose
// the section, key and value written; the rest is the file.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/ini.h"

namespace {

const char* const kSections[] = {"Game Options", "video", " Sound ", "A"};
const char* const kKeys[] = {"Difficulty Level", "x", " Key", "y"};
const char* const kValues[] = {"1", " padded ", "\"quoted\"", "a=b", "", "'q'", "[A]"};

std::string_view Trim(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Gives the value a read is expected to return: one matching outer pair of quotes goes, so 'q'
// becomes q, while a lone quote character stays because two are needed.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::string g_folder;

// The folder and path are made once, on first use, and shared by all later inputs, each of which
// overwrites the same test.ini. The exit handler captures nothing, so the folder's name has to
// live in a global.
const std::string& IniPath() {
  static const std::string path = [] {
    g_folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    g_folder += "/vxini-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so from here on g_folder holds the real name.
    if (!mkdtemp(g_folder.data())) std::abort();
    std::atexit([] {
      unlink((g_folder + "/test.ini").c_str());
      rmdir(g_folder.c_str());
    });
    return g_folder + "/test.ini";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  using vx::platform::Ini;
  const char* section = kSections[data[0] % std::size(kSections)];
  const char* key = kKeys[data[1] % std::size(kKeys)];
  const char* value = kValues[data[2] % std::size(kValues)];
  // The next index, wrapped, so it never picks the same entry as key: a byte of 3 gives "y" for
  // key and "Difficulty Level" here.
  const char* other_key = kKeys[(data[1] + 1) % std::size(kKeys)];
  std::string_view contents(reinterpret_cast<const char*>(data) + 3, size - 3);
  if (!vx::platform::WriteWholeFile(IniPath(), contents)) std::abort();

  std::string before = Ini().ReadString(IniPath(), section, other_key, "-", 259);
  // The default is longer than the limit of 4, so the cap is tested even when the key is absent.
  if (Ini().ReadString(IniPath(), section, key, "fallback", 4).size() > 4) std::abort();
  if (Ini().WriteString(IniPath(), section, key, value)) {
    // What was written reads back, and the neighbour is unchanged.
    if (Ini().ReadString(IniPath(), section, key, "-", 259) != Unquote(Trim(value))) std::abort();
    if (Ini().ReadString(IniPath(), section, other_key, "-", 259) != before) std::abort();
  } else {
    // A refused write must leave the file byte for byte as it was.
    std::string after;
    if (!vx::platform::ReadWholeFile(IniPath(), &after) || after != contents) std::abort();
  }
  return 0;
}
