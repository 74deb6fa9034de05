/*
 * Asks the patch version server for a version text by UDP datagram and hands the answer from a
 * worker thread to the waiting caller. RunVersionQuery empties the selector's reply slot, starts a
 * thread and polls the slot; the thread runs QueryPatchVersionServer and stores the text only on
 * success. The slots are shared by all threads and guarded by one mutex. An empty slot means that
 * there is no reply yet, so a failed query looks to the caller like one that never answered.
 */
#include "network/version_query.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "diagnostics/log.h"
#include "network/host_port.h"
#include "network/server_contact.h"
#include "platform/net.h"
#include "platform/system.h"
#include "records/settings.h"

namespace vx {
namespace {

constexpr int kSlotCount = 4;
constexpr uint16_t kSocketsVersion = 0x0202;
constexpr long kDefaultVersionPort = 5121;

std::mutex g_reply_mutex;
std::string g_replies[kSlotCount];

// Guards the array index: a selector outside 0 to 3 is ignored by StoreReply and reads as an empty
// reply.
bool HasSlot(VersionQuerySelector selector) {
  int index = static_cast<int>(selector);
  return index >= 0 && index < kSlotCount;
}

void StoreReply(VersionQuerySelector selector, std::string text) {
  if (!HasSlot(selector)) return;
  std::lock_guard<std::mutex> lock(g_reply_mutex);
  g_replies[static_cast<int>(selector)] = std::move(text);
}

// A port outside 1 to 65535 would be cut to 16 bits by the cast, 70000 becoming 4464, so such a
// setting gives 5121 instead.
uint16_t VersionServerPort() {
  long port = GetSettingNumber(Setting::kVersionServerPort, kDefaultVersionPort);
  if (port < 1 || port > 65535) port = kDefaultVersionPort;
  return static_cast<uint16_t>(port);
}

// The two flags say in which direction a code is reported by name. A code without the matching
// flag is treated as unknown there.
struct SocketErrorName {
  int code;
  const char* name;
  bool receive;
  bool send;
};

constexpr SocketErrorName kSocketErrorNames[] = {
    {platform::kWsaEintr, "WSAEINTR ", true, false},
    {platform::kWsaEacces, "WSAEACCES ", false, true},
    {platform::kWsaEfault, "WSAEFAULT ", true, true},
    {platform::kWsaEinval, "WSAEINVAL ", true, true},
    {platform::kWsaEwouldblock, "WSAEWOULDBLOCK ", true, true},
    {platform::kWsaEinprogress, "WSAEINPROGRESS ", true, false},
    {platform::kWsaEnotsock, "WSAENOTSOCK ", true, true},
    {platform::kWsaEdestaddrreq, "WSAEDESTADDRREQ ", false, true},
    {platform::kWsaEmsgsize, "WSAEMSGSIZE ", true, true},
    {platform::kWsaEopnotsupp, "WSAEOPNOTSUPP ", true, true},
    {platform::kWsaEafnosupport, "WSAEAFNOSUPPORT ", false, true},
    {platform::kWsaEaddrnotavail, "WSAEADDRNOTAVAIL ", false, true},
    {platform::kWsaEnetdown, "WSAENETDOWN ", true, true},
    {platform::kWsaEnetunreach, "WSAENETUNREACH ", false, true},
    {platform::kWsaEnetreset, "WSAENETRESET ", true, true},
    {platform::kWsaEconnaborted, "WSAECONNABORTED ", false, true},
    {platform::kWsaEconnreset, "Unable to reach Patch Version Server ", true, true},
    {platform::kWsaEnobufs, "WSAENOBUFS ", false, true},
    {platform::kWsaEisconn, "WSAEISCONN ", true, false},
    {platform::kWsaEnotconn, "WSAENOTCONN ", false, true},
    {platform::kWsaEshutdown, "WSAESHUTDOWN ", true, true},
    {platform::kWsaEtimedout, "WSAETIMEDOUT ", true, true},
    {platform::kWsaEhostunreach, "WSAEHOSTUNREACH ", false, true},
    {platform::kWsaNotinitialised, "WSANOTINITIALISED ", true, true},
};

// Returns null when the code is not listed for this direction, and both report functions then use
// a general text. WSAEACCES, for example, has a name for sending but none for receiving.
const char* SocketErrorNameOf(int code, bool send) {
  for (const auto& entry : kSocketErrorNames) {
    if (entry.code == code && (send ? entry.send : entry.receive)) return entry.name;
  }
  return nullptr;
}

std::string CodeDetail(const char* format, int code) {
  char text[64];
  std::snprintf(text, sizeof text, format, code);
  return text;
}

}  // namespace

int VersionQueryPolls(VersionQuerySelector selector) {
  return selector == VersionQuerySelector::kOptionalContent ? 20 : 30;
}

std::string GetVersionReply(VersionQuerySelector selector) {
  if (!HasSlot(selector)) return "";
  std::lock_guard<std::mutex> lock(g_reply_mutex);
  return g_replies[static_cast<int>(selector)];
}

void ClearVersionReply(VersionQuerySelector selector) { StoreReply(selector, ""); }

void ResetVersionReplies() {
  std::lock_guard<std::mutex> lock(g_reply_mutex);
  for (auto& reply : g_replies) reply.clear();
}

void ReportSendError(int code) {
  const char* name = SocketErrorNameOf(code, true);
  WriteLog(std::string(name ? name : "sendto() Error Code =") + "sendto() failed. " +
               std::to_string(code),
           "", true, kRed);
}

void ReportReceiveError(int code) {
  const char* name = SocketErrorNameOf(code, false);
  WriteLog(name ? name : "Read Response recvfrom() Error Code =", std::to_string(code), true, kRed);
}

// Puts "BPUS" in front of the key and drops every lower-case "vxm2" from it: "vxm2core" gives
// "BPUScore". The text is scanned once from left to right, so a "vxm2" that forms only through a
// removal stays.
std::string BuildVersionRequest(std::string_view key) {
  std::string request = "BPUS";
  for (size_t i = 0; i < key.size();) {
    if (key.substr(i, 4) == "vxm2") {
      i += 4;
    } else {
      request.push_back(key[i++]);
    }
  }
  return request;
}

// *text is written only for kText. A datagram "bpsu1.23" followed by a zero byte and more data
// gives "1.23": letter case in the first four bytes does not matter, and the text stops at the
// first zero byte.
VersionReplyKind ParseVersionReply(std::string_view datagram, std::string* text) {
  if (datagram.size() < 4) return VersionReplyKind::kTooShort;
  static constexpr char kMagic[] = "BPSU";
  for (size_t i = 0; i < 4; ++i) {
    char c = datagram[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kMagic[i]) return VersionReplyKind::kWrongMagic;
  }
  std::string_view rest = datagram.substr(4);
  // Without a zero byte, find returns npos and the whole rest is kept, so the datagram need not be
  // terminated.
  rest = rest.substr(0, rest.find('\0'));
  if (rest.empty()) return VersionReplyKind::kNoText;
  *text = std::string(rest);
  return VersionReplyKind::kText;
}

// Runs one whole exchange on the calling thread: start the socket library, open a socket, resolve
// the host, send, receive, parse. *reply is written only when the result is true. The receive can
// block, which is why StartVersionQuery gives it a thread of its own.
bool QueryPatchVersionServer(std::string_view key, std::string* reply) {
  platform::Network& net = platform::Net();
  int code = net.StartSockets(kSocketsVersion);
  if (code != 0) {
    WriteLogId(2050, CodeDetail(": WSAStartup Error Code = %d", code), true, kRed);
    return false;
  }
  WriteLog("WSAStartup Success.", "", true, kWhite);
  int error = 0;
  std::unique_ptr<platform::DatagramSocket> socket = net.OpenDatagramSocket(&error);
  if (!socket) {
    WriteLogId(2050, CodeDetail(": socket() Error Code = %d", error), true, kRed);
    // `finish` does not exist yet at this point, so the library is released by hand to balance
    // StartSockets.
    net.StopSockets();
    return false;
  }
  WriteLog("Socket Bound Success.", "", true, kWhite);
  // Every exit below closes the socket and then releases the library.
  auto finish = [&](bool result) {
    // The socket must be closed while the library is still started, hence this order.
    socket.reset();
    net.StopSockets();
    return result;
  };

  const std::string host = GetSetting(Setting::kPatchHost);
  WriteLog(host, "", true, kWhite);
  std::string address_text;
  platform::Ipv4 resolved = 0;
  if (net.ResolveName(HostWithoutPort(host), &resolved)) {
    address_text = platform::AddressToText(resolved);
  }
  WriteLog(address_text, "", true, kWhite);
  // An empty text becomes the all-ones address, which the system refuses.
  const platform::Ipv4 destination = platform::AddressFromText(address_text);
  const uint16_t port = VersionServerPort();

  const std::string request = BuildVersionRequest(key);
  // Counted before the send, so a send that fails still counts as a server that was tried and did
  // not answer.
  NoteServerTried();
  if (!socket->SendTo(destination, port, request.data(), request.size(), &error)) {
    ReportSendError(error);
    WriteLog("Error sending data to patch server.", "", true, kRed);
    return finish(false);
  }
  WriteLog("Sent request to patch server.", "", true, kWhite);

  std::vector<char> buffer(kVersionReplyCapacity);
  int64_t size = 0;
  for (;;) {
    platform::Ipv4 from = 0;
    uint16_t from_port = 0;
    size = socket->ReceiveFrom(buffer.data(), buffer.size(), &from, &from_port, &error);
    if (size < 0) {
      ReportReceiveError(error);
      return finish(false);
    }
    // Only the server itself answers; anything else on this port is dropped.
    if (from == destination && from_port == port) break;
  }
  // Counted before the parsing: even a malformed datagram from the server proves that it can be
  // reached.
  NoteServerAnswered();
  WriteLog("Received version information from patch server.", "", true, kWhite);

  std::string text;
  switch (ParseVersionReply(std::string_view(buffer.data(), static_cast<size_t>(size)), &text)) {
    case VersionReplyKind::kTooShort:
      WriteLog("Unknown response from patch server.", "", true, kRed);
      return finish(false);
    case VersionReplyKind::kWrongMagic:
      WriteLog("Uknown message type received from patch server", "", true, kRed);
      return finish(false);
    case VersionReplyKind::kNoText:
      return finish(false);
    case VersionReplyKind::kText:
      break;
  }
  *reply = std::move(text);
  return finish(true);
}

// The key is copied because the thread may outlive the text behind the caller's view.
void StartVersionQuery(VersionQuerySelector selector, std::string_view key) {
  std::string own_key(key);
  platform::Sys().StartThread(
      [selector, own_key = std::move(own_key)] {
        if (!HasSlot(selector)) return;
        std::string reply;
        // On failure nothing is stored, and the slot stays as it was.
        if (QueryPatchVersionServer(own_key, &reply)) StoreReply(selector, std::move(reply));
      },
      /*high_priority=*/true);
}

// Clearing comes before the start; otherwise an earlier reply would be returned at once, or the
// new one could be erased. The wait is limited to 20 or 30 pauses depending on the selector, and
// the result is empty when they run out. The thread is not stopped then and may still fill the
// slot later.
std::string RunVersionQuery(VersionQuerySelector selector, std::string_view key) {
  ClearVersionReply(selector);
  StartVersionQuery(selector, key);
  const int polls = VersionQueryPolls(selector);
  std::string reply = GetVersionReply(selector);
  for (int made = 0; reply.empty() && made < polls; ++made) {
    platform::Sys().Sleep(kVersionQueryPollMillis);
    // Read again after each pause, so a reply that arrives during the last one is still returned.
    reply = GetVersionReply(selector);
  }
  return reply;
}

}  // namespace vx
