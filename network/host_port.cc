/*
 * Splits an optional port off a host text; both public functions rely on PortColon, which accepts
 * a colon only when it is the sole one.
 */
#include "network/host_port.h"

namespace vx {
namespace {

// The position of the colon before a port, or npos.
size_t PortColon(std::string_view host) {
  size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || host.find(':') != colon) return std::string_view::npos;
  return colon;
}

}  // namespace

std::string_view HostWithoutPort(std::string_view host) {
  size_t colon = PortColon(host);
  return colon == std::string_view::npos ? host : host.substr(0, colon);
}

uint16_t PortOfHost(std::string_view host, uint16_t fallback) {
  size_t colon = PortColon(host);
  if (colon == std::string_view::npos) return fallback;
  std::string_view digits = host.substr(colon + 1);
  // Five digits at most keep value within 99999, so it cannot overflow; "70000" passes here and
  // falls to the range test at the end.
  if (digits.empty() || digits.size() > 5) return fallback;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value >= 1 && value <= 65535 ? static_cast<uint16_t>(value) : fallback;
}

}  // namespace vx
