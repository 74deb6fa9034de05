/*
 * Decides whether the user is online, logging each finding on the way. When the system reports a
 * connection, a ping of the patch host has the last word. When it reports none, the autodial
 * setting is read, and only if that is found and off does the machine's own address decide. The
 * socket layer is started for that last check alone and stopped again on each path after a
 * successful start.
 */
#include "network/connectivity.h"

#include <string>

#include "diagnostics/log.h"
#include "network/site_selection.h"
#include "platform/connection.h"
#include "platform/net.h"
#include "records/registry_layer.h"
#include "records/settings.h"

namespace vx {
namespace {

constexpr uint16_t kHostNameSocketsVersion = 0x0002;

void Debug(std::string_view text, std::string_view detail = "") {
  WriteLog(text, detail, true, kWhite);
}

// Always returns false, so a caller can log both messages and return in one statement.
bool NoConnectionWithShiftHint() {
  WriteLogId(2083, "", false, kRed);
  WriteLogId(2132, "", false, kRed);
  return false;
}

// Every address of 127.0.0.0/8 is the machine itself (many systems map their
// own name to 127.0.1.1).
bool IsLoopback(platform::Ipv4 address) { return (address >> 24) == 127; }

// The system sees no connection and autodial is off: the machine's own
// address decides.
bool OwnAddressShowsConnection() {
  platform::Network& net = platform::Net();
  // A failed start returns without StopSockets, since there is nothing to stop.
  if (net.StartSockets(kHostNameSocketsVersion) != 0) {
    WriteLogId(2083, "", false, kRed);
    return false;
  }
  std::string name;
  platform::Ipv4 address = 0;
  // The name is resolved only if it could be read; either failure counts as no connection.
  if (!net.HostName(&name) || !net.ResolveName(name, &address)) {
    WriteLogId(2083, "", false, kRed);
    net.StopSockets();
    return false;
  }
  const std::string text = platform::AddressToText(address);
  Debug("gethostname attempt found IP: ", text);
  if (IsLoopback(address)) {
    Debug("gethostname did NOT find a connection", text);
    WriteLogId(2083, "", false, kRed);
    net.StopSockets();
    return false;
  }
  Debug("gethostname found a connection: ", text);
  net.StopSockets();
  return true;
}

}  // namespace

bool IsUserInternetConnected() {
  uint32_t flags =
      platform::kConnectionModem | platform::kConnectionLan | platform::kConnectionProxy;
  if (platform::Connection().GetConnectedState(&flags)) {
    Debug("InternetGetConnectedState returned true.");
    if (flags & platform::kConnectionLan) Debug("A LAN connection was detected.");
    if (flags & platform::kConnectionModem) Debug("A Modem connection was detected.");
    if (flags & platform::kConnectionProxy) Debug("A Proxy connection was detected.");
    Debug("Connection type determined?");
    // A reported connection may still not reach the patch server, so the host is pinged before the
    // answer is yes.
    const uint32_t delay = PingHost(GetSetting(Setting::kPatchHost), 2);
    const uint32_t limit = ReadPingTimeout();
    // The delay must be below the limit: with a limit of 500, a delay of 499 passes and 500 fails.
    if (delay < limit) {
      Debug("Delay Returned = ", std::to_string(delay));
      Debug("User's Timeout Setting = ", std::to_string(limit));
      Debug("Successful ping. ", "A connection to the Internet was detected.");
      return true;
    }
    Debug("Delay Returned = ", std::to_string(delay));
    Debug("Timeout = ", std::to_string(limit));
    Debug("Ping failed. ",
          "The user either isn't connected, the patch server may be down, or the Ping Timeout "
          "value is set too small.");
    WriteLogId(2116, "", false, kRed);
    return false;
  }

  Debug("InternetGetConnectedState returned false.");
  bool autodial = false;
  // An unreadable setting ends like autodial being on: no connection, with the additional message.
  if (!ReadAutodialSetting(&autodial)) {
    Debug("Couldn't find autodialer setting.");
    return NoConnectionWithShiftHint();
  }
  Debug("IsUserInternetConnected found autodialer state.");
  if (autodial) {
    Debug("Autodialer is on.");
    return NoConnectionWithShiftHint();
  }
  Debug("Autodialer is not enabled.");
  return OwnAddressShowsConnection();
}

}  // namespace vx
