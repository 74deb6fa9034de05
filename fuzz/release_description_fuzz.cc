// The release description's reader over any text: a TOML syntax error or a
// list of problems, each naming the file, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/publish/description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  vx::publish::ReleaseDescription description;
  std::string error;
  // Relative paths resolve below a folder that does not exist, so nothing the
  // text names is ever found.
  bool ok = vx::publish::ParseReleaseDescription(text, "fuzz.toml", "/nonexistent-vxpublish-fuzz",
                                                 &description, &error);
  if (ok != error.empty()) std::abort();
  for (size_t at = 0; at < error.size();) {
    size_t end = error.find('\n', at);
    if (end == std::string::npos) std::abort();
    // A long list ends with a line that says it was cut.
    const bool cut =
        end + 1 == error.size() && error.compare(at, end - at, "further problems not shown") == 0;
    if (!cut && error.compare(at, 10, "fuzz.toml:") != 0) std::abort();
    at = end + 1;
  }
  return 0;
}
