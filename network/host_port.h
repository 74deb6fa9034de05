// Host texts that may carry a port ("127.0.0.1:18080"): transfers keep the
// port with the host; pings and name lookups use the host without it.
#pragma once

#include <cstdint>
#include <string_view>

namespace vx {

// The host without a trailing ":port" (an IPv6 literal, with several colons,
// is left whole).
std::string_view HostWithoutPort(std::string_view host);
// The port that a host text names, or `fallback` when it names none (or one
// that is not a number from 1 to 65535).
uint16_t PortOfHost(std::string_view host, uint16_t fallback);

}  // namespace vx
