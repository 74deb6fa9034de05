/*
 * Derives connection flags from the machine's network interfaces and the proxy environment
 * variables. GetConnectedState reduces each getifaddrs entry to plain facts, and
 * ConnectionFlagsFrom folds those into a mask without asking the system anything.
 * InstallConnection puts the single static instance into the service slot.
 */
#include "platform/posix/connection_posix.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

#include "platform/connection.h"
#include "platform/posix/services_posix.h"
#include "platform/posix/xdg.h"

namespace vx::platform {
namespace posix {

uint32_t ConnectionFlagsFrom(const std::vector<InterfaceFacts>& interfaces, bool proxy_configured) {
  uint32_t flags = 0;
  for (const auto& facts : interfaces) {
    if (!facts.up || facts.loopback || !facts.routable_address) continue;
    // getifaddrs gives one entry per address, so an interface with several addresses comes up
    // repeatedly; OR makes the repeats harmless.
    flags |= facts.point_to_point ? kConnectionModem : kConnectionLan;
  }
  if (proxy_configured) flags |= kConnectionProxy;
  return flags;
}

}  // namespace posix

namespace {

bool ProxyConfigured() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "ftp_proxy", "FTP_PROXY"}) {
    if (!posix::Env(name).empty()) return true;
  }
  return false;
}

bool Routable(const sockaddr* address) {
  // ifa_addr is null for an interface without an address; entries of families other than IPv4 and
  // IPv6 are rejected below.
  if (!address) return false;
  if (address->sa_family == AF_INET) return true;
  if (address->sa_family != AF_INET6) return false;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
  return !IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr);
}

class PosixConnectionState : public ConnectionState {
 public:
  bool GetConnectedState(uint32_t* flags) override {
    std::vector<posix::InterfaceFacts> interfaces;
    ifaddrs* list = nullptr;
    // If this fails, the list stays empty and at most the proxy flag is set.
    if (getifaddrs(&list) == 0) {
      for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        posix::InterfaceFacts facts;
        facts.up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
        facts.loopback = entry->ifa_flags & IFF_LOOPBACK;
        facts.point_to_point = entry->ifa_flags & IFF_POINTOPOINT;
        facts.routable_address = Routable(entry->ifa_addr);
        interfaces.push_back(facts);
      }
      freeifaddrs(list);
    }
    *flags = posix::ConnectionFlagsFrom(interfaces, ProxyConfigured());
    // A proxy alone is reported in the flags but does not count as connected.
    return (*flags & (kConnectionModem | kConnectionLan)) != 0;
  }
};

PosixConnectionState g_state;

}  // namespace

}  // namespace vx::platform

namespace vx::platform::posix {

void InstallConnection() { ConnectionSlot().Exchange(&g_state); }

}  // namespace vx::platform::posix
