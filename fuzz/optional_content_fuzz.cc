// The optional content catalogue reader over any bytes, as a server's reply
// reaches it; every entry it keeps must have its five values, trimmed, and the
// plain-name test must hold for what it lets through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/optional_content.h"
#include "content/optional_content_list.h"

namespace {

bool IsTrimmedValue(const std::string& value) {
  constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
  return !value.empty() && kWhiteSpace.find(value.front()) == std::string_view::npos &&
         kWhiteSpace.find(value.back()) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const vx::OptionalContentEntry& entry :
       vx::ParseOptionalContentList(text, "[Key Files]", "file")) {
    for (const std::string* value :
         {&entry.md5, &entry.package_name, &entry.url, &entry.size_text, &entry.time_text}) {
      if (!IsTrimmedValue(*value) || value->size() > size) std::abort();
    }
    if (vx::IsPlainFileName(entry.key_file) &&
        entry.key_file.find_first_of("/\\:") != std::string::npos) {
      std::abort();
    }
    vx::KeyFileFolder(entry.key_file);
  }
  vx::GetListValue(text, "[MD5]", "file1");
  return 0;
}
