// The reader of "iniupdate.txt", a file that arrives in patch archives: every
// change it accepts names a file inside the documents folder, with trimmed fields.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "patching/extraction_check.h"
#include "patching/post_unzip.h"

namespace {

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool Trimmed(const std::string& field) {
  return field.empty() || (!Blank(field.front()) && !Blank(field.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> refused;
  for (const vx::IniUpdate& update : vx::ParseIniUpdates(text, &refused)) {
    if (!vx::IsContainedRelativePath(update.file)) std::abort();
    for (const std::string* field : {&update.file, &update.section, &update.key, &update.value}) {
      if (!Trimmed(*field) || field->find('\n') != std::string::npos) std::abort();
    }
    if (update.file.find(',') != std::string::npos || update.key.find(',') != std::string::npos) {
      std::abort();
    }
  }
  for (const std::string& file : refused) {
    if (vx::IsContainedRelativePath(file)) std::abort();
  }
  return 0;
}
