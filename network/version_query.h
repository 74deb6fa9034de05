// The patch version query: one UDP datagram to the patch version server,
// answered by the text of an update information record.
//
// A query runs on a thread of its own and may wait for ever; its caller only
// polls the reply slot of its selector. RunVersionQuery is the callers'
// protocol in one call:
//
//   std::string text = RunVersionQuery(VersionQuerySelector::kGameInfo, key);
//   if (text.empty()) { /* no answer in time: fall back to HTTP */ }
//
// Reply slots are process-wide, one per selector. A query writes its slot
// once, whole, and only when a reply with text came; readers never see a
// partly written text. A query that is still waiting when its caller gives up
// may fill the slot later; the next query of that selector empties it first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

enum class VersionQuerySelector : int {
  kAutopatcherInfo = 0,  // key "pc_autopatch"
  kGameInfo = 1,         // key edition tag + "_" + language name
  kVersionLookup = 2,    // key "pc_version_look_up"
  kOptionalContent = 3,  // key edition tag + "_" + language name + "_optional_content"
};

inline constexpr uint32_t kVersionQueryPollMillis = 100;
inline constexpr size_t kVersionReplyCapacity = 65535;

// The number of 100 ms polls a caller makes: 30, or 20 for optional content.
int VersionQueryPolls(VersionQuerySelector selector);

// The reply slot of a selector; empty while no reply has come (and for a
// selector without a slot).
std::string GetVersionReply(VersionQuerySelector selector);
void ClearVersionReply(VersionQuerySelector selector);
// Empties every slot (tests).
void ResetVersionReplies();

// Starts QueryPatchVersionServer(key) on a new high-priority thread, which
// fills the selector's slot when it succeeds, and returns at once. The key is
// copied. A selector without a slot starts a thread that ends at once.
void StartVersionQuery(VersionQuerySelector selector, std::string_view key);

// Asks the version server at the patch host (the port of the setting
// kVersionServerPort) for the record `key`; blocks until a reply from the
// server's address and port or a socket error arrives. True with the reply's
// text in *reply.
bool QueryPatchVersionServer(std::string_view key, std::string* reply);

// The callers' protocol: empties the slot, starts the query, polls the slot
// up to VersionQueryPolls times every 100 ms (through platform::Sys().Sleep).
// Returns the reply, or empty when none came in time.
std::string RunVersionQuery(VersionQuerySelector selector, std::string_view key);

// One red debug-only line naming a socket error of sendto or recvfrom.
void ReportSendError(int code);
void ReportReceiveError(int code);

// The request datagram: "BPUS" and the key with every "vxm2" taken out.
std::string BuildVersionRequest(std::string_view key);

enum class VersionReplyKind {
  kTooShort,    // fewer than 4 bytes
  kWrongMagic,  // not "BPSU" in any letter case
  kNoText,      // the magic alone (or followed by a zero byte)
  kText,        // *text holds the text up to the end or the first zero byte
};
VersionReplyKind ParseVersionReply(std::string_view datagram, std::string* text);

}  // namespace vx
