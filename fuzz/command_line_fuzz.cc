// Argument 0 and the command tail, split at the first zero byte, of any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/session_flags.h"
#include "session/entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string_view arg0 =
      split == std::string_view::npos ? std::string_view() : input.substr(0, split);
  std::string_view tail = split == std::string_view::npos ? input : input.substr(split + 1);
  vx::ResetSessionFlags();
  vx::ParseCommandLine(arg0, tail);
  const auto& s = vx::g_session;
  // Internal mode always means automatic mode with a launch on close.
  if (s.InternalMode && (!s.AutoMode || !s.LaunchOnClose)) std::abort();
  if (s.AutoMode && !s.LaunchOnClose) std::abort();
  if (s.RestartResult != 0 && (s.RestartResult < 2071 || s.RestartResult > 2074)) std::abort();
  return 0;
}
