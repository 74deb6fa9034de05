// What HTTP and FTP transfers share: their limits.
#pragma once

#include <atomic>
#include <cstdint>

namespace vx::platform {

struct TransferLimits {
  // A connection, a reply or a body that moves fewer than a few bytes a second
  // for this long fails with the client's own message.
  uint32_t stall_seconds = 60;
  // When the flag becomes true, waits end early: a read then reports the end
  // of the data, any other step fails. Not owned; may be null.
  const std::atomic<bool>* cancel = nullptr;
};

// Error texts of transfers are the client library's own messages, cut to this
// many characters.
inline constexpr size_t kMaxTransferErrorChars = 254;

}  // namespace vx::platform
