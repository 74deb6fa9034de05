/*
 * Measures how far away each download site is and fetches a file from the nearest one that
 * delivers it. FtpGetPatchFile first settles the expected checksum and size, then pings the sites
 * through PingHost, sorts them by delay and tries them in turn. Each attempt goes through
 * DownloadWithRetry, which also has the signature checked. The session's abort flag ends the
 * search between sites.
 */
#include "network/site_selection.h"

#include <algorithm>

#include "diagnostics/log.h"
#include "network/ftp.h"
#include "network/host_port.h"
#include "network/signed_files.h"
#include "platform/icmp.h"
#include "platform/text.h"
#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "records/session_flags.h"

namespace vx {
namespace {

constexpr uint32_t kDefaultPingTimeout = 1000;
constexpr long long kMinimumPingTimeout = 500;
// The default ports apply when the address names none; the port matters only where a TCP
// connection time stands in for the echo.
constexpr uint16_t kHttpPort = 80;
constexpr uint16_t kFtpPort = 21;

struct SiteDelay {
  size_t index;
  uint32_t delay;
};

// One download from a site, repeated once when the file was not verified. A
// file whose signature does not hold is gone, and the next site is tried.
int DownloadWithRetry(std::string_view site, std::string_view remote, std::string_view local,
                      std::string_view md5, uint64_t size) {
  int result = DownloadFromServer(site, remote, local, md5, size);
  // Only -1 is repeated. A 0 means the transfer failed or was aborted, and the caller then moves
  // on or stops.
  if (result == -1) result = DownloadFromServer(site, remote, local, md5, size);
  if (result == 1 && !DownloadSignatureHolds(site, remote, local)) result = 0;
  return result;
}

}  // namespace

uint32_t ReadPingTimeout() {
  std::string text;
  if (!ReadRegistryText(g_install.UpdaterSettingsKey, "Ping Timeout", &text)) {
    return kDefaultPingTimeout;
  }
  // The comparison is made in a signed type, so a negative setting also becomes 500 instead of
  // turning into a huge unsigned timeout.
  return static_cast<uint32_t>(std::max<long long>(LeadingInt(text), kMinimumPingTimeout));
}

uint32_t CIcmpEcho::SendEcho(platform::Ipv4 address, uint32_t timeout_ms, uint16_t tcp_port) {
  return platform::Echo().SendEcho(address, timeout_ms, tcp_port);
}

platform::Ipv4 CIcmpEcho::AddressFromText(std::string_view text) {
  return platform::AddressFromText(text);
}

platform::Ipv4 CIcmpEcho::AddressFromName(std::string_view name) {
  platform::Ipv4 address = 0;
  return platform::Net().ResolveName(name, &address) ? address : 0;
}

std::string CIcmpEcho::AddressToText(platform::Ipv4 address) {
  return platform::AddressToText(address);
}

uint32_t PingHost(std::string_view server, uint32_t count) {
  const uint32_t timeout = ReadPingTimeout();
  std::string_view host = server;
  uint16_t default_port = kHttpPort;
  if (host.find("http://") != std::string_view::npos) {
    host.remove_prefix(std::min<size_t>(7, host.size()));
  } else if (host.find("ftp://") != std::string_view::npos) {
    host.remove_prefix(std::min<size_t>(6, host.size()));
    default_port = kFtpPort;
  }
  host = host.substr(0, host.find_first_of("/\\"));
  const uint16_t port = PortOfHost(host, default_port);
  host = HostWithoutPort(host);

  CIcmpEcho echo;
  platform::Ipv4 address = 0;
  std::string address_text;
  const bool dotted = !host.empty() && host.front() >= '0' && host.front() <= '9';
  if (dotted) address = echo.AddressFromText(host);
  if (dotted && address != platform::kNoAddress) {
    address_text = std::string(host);
  } else {
    // A name; also a text that begins with a digit but is no address
    // ("4players.example"), which would otherwise ping the all-ones address.
    address = echo.AddressFromName(host);
    address_text = echo.AddressToText(address);
  }
  // Returning the timeout itself makes the caller's test `delay < timeout` fail, so an unresolved
  // site is skipped unless it sorts first.
  if (address == 0 || address_text == "0.0.0.0") return timeout;

  WriteLogId(2111, host, false, kWhite);
  // A lost echo must not wrap the sum into a small delay: the mean is taken
  // over the echoes that came back.
  uint64_t sum = 0;
  uint32_t answered = 0;
  // At least one echo is sent, even for a count of 0.
  for (uint32_t i = 0; i < std::max<uint32_t>(count, 1); ++i) {
    uint32_t rtt = echo.SendEcho(address, timeout, port);
    if (rtt == platform::kNoEchoReply) continue;
    sum += rtt;
    ++answered;
  }
  // With replies of 40 and 60 and one lost echo, the result is 100 / 2 = 50. The test for zero
  // also guards the division.
  const uint32_t delay = answered ? static_cast<uint32_t>(sum / answered) : platform::kNoEchoReply;
  if (delay > 10) {
    WriteLog("Delay = ", std::to_string(delay), true, kWhite);
  } else {
    WriteLog("Delay <= ", "10", true, kWhite);
  }
  return delay;
}

bool FtpGetPatchFile(std::string_view remote, std::string_view local,
                     const std::vector<std::string>& sites, std::string_view expected_md5,
                     FileRole role) {
  if (sites.empty()) {
    WriteLogId(2053, "", false, kRed);
    WriteLog("No available sites were listed.", "", true, kRed);
    return false;
  }
  std::string md5(expected_md5);
  uint64_t size = 0;
  // Comes before any ping or transfer, and may replace md5 and size with the signed values that
  // every site must then meet.
  if (!ExpectSignedFile(remote, role, &md5, &size)) return false;
  if (sites.size() == 1) {
    return DownloadWithRetry(sites[0], remote, local, md5, size) == 1;
  }

  const uint32_t timeout = ReadPingTimeout();
  WriteLogId(2068, "", false, kWhite);
  std::vector<SiteDelay> delays;
  delays.reserve(sites.size());
  // The index travels with the delay because the sort reorders the entries while `sites` keeps its
  // order.
  for (size_t i = 0; i < sites.size(); ++i) delays.push_back({i, PingHost(sites[i], 1)});
  // A stable sort keeps sites with equal delays in their listed order.
  std::stable_sort(delays.begin(), delays.end(),
                   [](const SiteDelay& a, const SiteDelay& b) { return a.delay < b.delay; });

  // The nearest site is tried whatever its delay, so a network that blocks echoes can still
  // deliver.
  int result = DownloadWithRetry(sites[delays[0].index], remote, local, md5, size);
  // Tested before the result, so a cancel gives false even if the file has just arrived.
  if (g_session.AbortRequested) return false;
  if (result == 1) return true;
  for (size_t k = 1; k < delays.size(); ++k) {
    // With a timeout of 1000 and delays of 40, 300 and 1000, the second site is tried after the
    // first fails, but the third is not.
    if (delays[k].delay < timeout) {
      result = DownloadWithRetry(sites[delays[k].index], remote, local, md5, size);
    }
    if (g_session.AbortRequested) return false;
    if (result == 1) return true;
  }
  return false;
}

}  // namespace vx
