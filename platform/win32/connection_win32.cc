// The connection state as WinINet reports it.
#include <windows.h>
#include <wininet.h>

#include "platform/connection.h"
#include "platform/win32/services_win32.h"

namespace vx::platform {
namespace {

static_assert(kConnectionModem == INTERNET_CONNECTION_MODEM);
static_assert(kConnectionLan == INTERNET_CONNECTION_LAN);
static_assert(kConnectionProxy == INTERNET_CONNECTION_PROXY);

class WinInetConnectionState : public ConnectionState {
 public:
  bool GetConnectedState(uint32_t* flags) override {
    DWORD state = 0;
    const bool connected = InternetGetConnectedState(&state, 0) != FALSE;
    // Only the kinds; WinINet's other bits (configured, offline, RAS) are not.
    *flags = state & (kConnectionModem | kConnectionLan | kConnectionProxy);
    return connected;
  }
};

WinInetConnectionState g_state;

}  // namespace
}  // namespace vx::platform

namespace vx::platform::win32 {

void InstallConnection() { ConnectionSlot().Exchange(&g_state); }

}  // namespace vx::platform::win32
