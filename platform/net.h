// Datagrams and names: the sockets library, UDP sockets, IPv4 name resolution
// and the machine's own host name.
//
// Addresses are IPv4 numbers in host byte order (127.0.0.1 is 0x7F000001).
// Socket failures are reported as Windows Sockets error numbers (the kWsa*
// constants below), whatever the operating system's own numbering is, because
// those numbers are what the updater logs.
//
// Return conventions: bool results are true on success; an `error` out
// parameter receives the socket error number of a failure. Nothing here
// throws. The service may be used from several threads at once; one socket is
// used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/service.h"

namespace vx::platform {

using Ipv4 = uint32_t;
inline constexpr Ipv4 kNoAddress = 0xFFFFFFFFu;  // what an unparsable text converts to

// Windows Sockets error numbers.
inline constexpr int kWsaEintr = 10004;
inline constexpr int kWsaEbadf = 10009;
inline constexpr int kWsaEacces = 10013;
inline constexpr int kWsaEfault = 10014;
inline constexpr int kWsaEinval = 10022;
inline constexpr int kWsaEmfile = 10024;
inline constexpr int kWsaEwouldblock = 10035;
inline constexpr int kWsaEinprogress = 10036;
inline constexpr int kWsaEalready = 10037;
inline constexpr int kWsaEnotsock = 10038;
inline constexpr int kWsaEdestaddrreq = 10039;
inline constexpr int kWsaEmsgsize = 10040;
inline constexpr int kWsaEprototype = 10041;
inline constexpr int kWsaEnoprotoopt = 10042;
inline constexpr int kWsaEprotonosupport = 10043;
inline constexpr int kWsaEsocktnosupport = 10044;
inline constexpr int kWsaEopnotsupp = 10045;
inline constexpr int kWsaEpfnosupport = 10046;
inline constexpr int kWsaEafnosupport = 10047;
inline constexpr int kWsaEaddrinuse = 10048;
inline constexpr int kWsaEaddrnotavail = 10049;
inline constexpr int kWsaEnetdown = 10050;
inline constexpr int kWsaEnetunreach = 10051;
inline constexpr int kWsaEnetreset = 10052;
inline constexpr int kWsaEconnaborted = 10053;
inline constexpr int kWsaEconnreset = 10054;
inline constexpr int kWsaEnobufs = 10055;
inline constexpr int kWsaEisconn = 10056;
inline constexpr int kWsaEnotconn = 10057;
inline constexpr int kWsaEshutdown = 10058;
inline constexpr int kWsaEtimedout = 10060;
inline constexpr int kWsaEconnrefused = 10061;
inline constexpr int kWsaEhostdown = 10064;
inline constexpr int kWsaEhostunreach = 10065;
inline constexpr int kWsaSysnotready = 10091;
inline constexpr int kWsaNotinitialised = 10093;

// A UDP socket, unbound until its first send. Closed by its destructor.
class DatagramSocket {
 public:
  virtual ~DatagramSocket() = default;
  // Sends one datagram. False with *error set when the system refuses it.
  virtual bool SendTo(Ipv4 address, uint16_t port, const void* data, size_t size, int* error) = 0;
  // Waits without limit for one datagram of at most `capacity` bytes. Returns
  // its size (0 is a valid empty datagram) and its sender, or -1 with *error
  // set. A port-unreachable answer to an earlier send arrives here as
  // kWsaEconnreset, as it does on Windows.
  virtual int64_t ReceiveFrom(void* buffer, size_t capacity, Ipv4* from, uint16_t* from_port,
                              int* error) = 0;
};

class Network {
 public:
  virtual ~Network() = default;
  // Starts the sockets library asking for `version` (major in the low byte).
  // Returns 0, or the error number that the start returned.
  virtual int StartSockets(uint16_t version) = 0;
  // Balances one successful StartSockets.
  virtual void StopSockets() = 0;
  // Opens a UDP socket; nullptr with *error set on failure.
  virtual std::unique_ptr<DatagramSocket> OpenDatagramSocket(int* error) = 0;
  // The first IPv4 address of a host name (a dotted text resolves to itself).
  virtual bool ResolveName(std::string_view name, Ipv4* address) = 0;
  // The machine's own host name.
  virtual bool HostName(std::string* name) = 0;
};

Network& Net();
ServiceSlot<Network>& NetSlot();

// Dotted text to address with the classic inet_addr rules ("1.2.3.4", also the
// short and octal forms); kNoAddress when the text is not an address.
Ipv4 AddressFromText(std::string_view text);
// Address to dotted text; 0 gives "0.0.0.0".
std::string AddressToText(Ipv4 address);

}  // namespace vx::platform
