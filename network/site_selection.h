// Server reachability (ICMP echo) and the choice of a download site.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net.h"
#include "records/signed_text.h"

namespace vx {

// The ping timeout: the setting "Ping Timeout" (milliseconds) below the
// updater's settings key, raised to 500 when lower (a text that is not a
// number counts as 0); 1000 when it cannot be read.
uint32_t ReadPingTimeout();

// The ICMP echo of the site selection. Carries no data; one object per ping.
class CIcmpEcho {
 public:
  virtual ~CIcmpEcho() = default;
  // One echo without data: the round-trip time in milliseconds, or
  // platform::kNoEchoReply. `tcp_port` is the port whose TCP connection time
  // stands in where the system permits no ICMP echo.
  uint32_t SendEcho(platform::Ipv4 address, uint32_t timeout_ms, uint16_t tcp_port = 80);
  // Dotted text to address (kNoAddress when it is none).
  platform::Ipv4 AddressFromText(std::string_view text);
  // The first IPv4 address of a name, or 0 when it does not resolve.
  platform::Ipv4 AddressFromName(std::string_view name);
  // Dotted text; 0 gives "0.0.0.0".
  std::string AddressToText(platform::Ipv4 address);
};

// The mean round-trip time in milliseconds of `count` echoes to the host of a
// server address ("http://", "ftp://" or none in front, a folder and a ":port"
// after it are ignored), or the ping timeout when the host does not resolve.
// Echoes without reply are left out of the mean; with none answered the
// result is platform::kNoEchoReply.
uint32_t PingHost(std::string_view server, uint32_t count);

// Downloads `remote` to `local` from the first site that delivers it
// verified: a single site directly; several closest first by ping, skipping
// those that did not answer within the ping timeout (the closest is always
// tried). A download that was not verified (-1) is repeated once from the
// same site. With a publisher key set (network/signed_files.h), nothing is
// fetched unless the signed information binds `remote` in `role`, whose
// checksum and size the download must then meet, and a file whose signature
// does not hold counts as a failed download from its site. True when a site
// delivered (download result 1).
bool FtpGetPatchFile(std::string_view remote, std::string_view local,
                     const std::vector<std::string>& sites, std::string_view expected_md5,
                     FileRole role);

}  // namespace vx
