// What HTTP and FTP transfers share: their limits, and how the clients of
// every platform take a host and a path apart.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx::platform {

struct TransferLimits {
  // The window of the slow-retrieval rule, in seconds: a connection, a reply
  // or a body that moves fewer than min_bytes_per_second on average over any
  // window this long of waiting for the network (and so one that falls silent
  // for this long) fails with the client's own message
  // (platform/stall_watch.h works the rule out).
  uint32_t stall_seconds = 60;
  uint32_t min_bytes_per_second = 1024;
  // A size the caller knows the body has (0: none). With it, or with the
  // length the server announces, the transfer must also end within the window
  // plus the time that size takes at min_bytes_per_second.
  uint64_t expected_size = 0;
  // When the flag becomes true, waits end early: a read then reports the end
  // of the data, any other step fails. Not owned; may be null.
  const std::atomic<bool>* cancel = nullptr;
};

// Error texts of transfers are the client library's own messages, cut to this
// many characters.
inline constexpr size_t kMaxTransferErrorChars = 254;

// Splits "host[:port]" into its parts; false when a port is given that is not
// a number from 1 to 65535. Without a port *port is 0. A text with several
// colons is an IPv6 literal without a port.
bool SplitHostPort(std::string_view host, std::string* name, uint16_t* port);

// Percent-encodes what may not stand in a URL path as it is. HTTP paths keep
// '?' (a query) and '%' escapes as the caller wrote them; FTP paths are file
// names, so every byte but unreserved ones and '/' is encoded.
enum class PathKind { kHttp, kFtp };
std::string EncodeUrlPath(std::string_view path, PathKind kind);

}  // namespace vx::platform
