// The machine's Internet connection state.
//
// Thread-safe; nothing here throws.
#pragma once

#include <cstdint>

#include "platform/service.h"

namespace vx::platform {

// Connection kind flags.
inline constexpr uint32_t kConnectionModem = 1;  // a point-to-point link
inline constexpr uint32_t kConnectionLan = 2;    // a local network interface
inline constexpr uint32_t kConnectionProxy = 4;  // a proxy is configured

class ConnectionState {
 public:
  virtual ~ConnectionState() = default;
  // True when the machine has a connection (a modem or LAN link that is up
  // with an address); *flags receives the kinds found, also when false.
  virtual bool GetConnectedState(uint32_t* flags) = 0;
};

ConnectionState& Connection();
ServiceSlot<ConnectionState>& ConnectionSlot();

}  // namespace vx::platform
