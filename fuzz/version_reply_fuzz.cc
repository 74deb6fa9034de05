// The handling of a version server's reply datagram, on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "network/version_query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > vx::kVersionReplyCapacity) return 0;  // more than one datagram can hold
  std::string_view datagram(reinterpret_cast<const char*>(data), size);
  std::string text;
  vx::VersionReplyKind kind = vx::ParseVersionReply(datagram, &text);
  switch (kind) {
    case vx::VersionReplyKind::kTooShort:
      if (size >= 4) std::abort();
      break;
    case vx::VersionReplyKind::kText:
      // The text is the datagram's tail up to its first zero byte.
      if (text.empty() || text.size() > size - 4 || text.find('\0') != std::string::npos ||
          datagram.substr(4, text.size()) != text) {
        std::abort();
      }
      break;
    default:
      if (!text.empty()) std::abort();
      break;
  }
  // The request side takes any key.
  std::string request = vx::BuildVersionRequest(datagram);
  if (request.size() > size + 4 || request.compare(0, 4, "BPUS") != 0) std::abort();
  return 0;
}
