// The message catalogue parser over any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "diagnostics/language.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::pair<int, std::string>> entries;
  int bad_line = 0;
  bool ok = vx::ParseCatalogue({reinterpret_cast<const char*>(data), size}, &entries, &bad_line);
  if (!ok && bad_line <= 0) std::abort();
  // This runs after a refused parse too, so whatever entries a failure leaves behind must also be
  // in range.
  for (const auto& [id, text] : entries) {
    if (id < 0 || id > 999999 || text.size() > size) std::abort();
  }
  return 0;
}
