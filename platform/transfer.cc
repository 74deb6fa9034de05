/*
 * Splits a host from its port and percent-encodes URL paths, working on the arguments alone, so
 * calls share no changing state.
 */
#include "platform/transfer.h"

#include <cstring>

namespace vx::platform {

bool SplitHostPort(std::string_view host, std::string* name, uint16_t* port) {
  *port = 0;
  size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || host.find(':') != colon) {
    *name = std::string(host);
    return true;
  }
  *name = std::string(host.substr(0, colon));
  std::string_view digits = host.substr(colon + 1);
  // At most five digits keep the value within 99999, so it cannot overflow before the range check;
  // "host:" fails here with *name already set.
  if (digits.empty() || digits.size() > 5) return false;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

std::string EncodeUrlPath(std::string_view path, PathKind kind) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    bool keep = unreserved;
    if (kind == PathKind::kHttp && !keep) {
      // The range test comes first because strchr would also match a zero byte, at the list's
      // terminator.
      keep = c > 0x20 && c < 0x7F && !std::strchr("\"#<>\\^`{|}", c);
    }
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // The unsigned copy keeps both indexes within 0 to 15: byte 0xE9 becomes "%E9".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace vx::platform
