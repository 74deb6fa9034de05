// The information text lookups over any bytes: the first line is the key,
// the rest the text, which is read as the updater reads a server's reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/info_text.h"

namespace {

bool IsTrimmed(const std::string& value) {
  constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
  return value.empty() || (kWhiteSpace.find(value.front()) == std::string_view::npos &&
                           kWhiteSpace.find(value.back()) == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\n');
  std::string_view key = input.substr(0, split);
  std::string text =
      vx::LowerInfoText(split == std::string_view::npos ? "" : input.substr(split + 1));

  std::string value = vx::ReadInfoValue(text, key);
  if (!IsTrimmed(value) || value.size() > text.size()) std::abort();

  std::vector<std::string> values;
  vx::ReadInfoValues(text, key, &values);
  size_t total = 0;
  for (const std::string& v : values) {
    if (!IsTrimmed(v)) std::abort();
    total += v.size() + 1;
  }
  // Each value comes from a line of its own.
  if (total > text.size() + values.size()) std::abort();
  vx::IsSafeVersionText(value);
  return 0;
}
