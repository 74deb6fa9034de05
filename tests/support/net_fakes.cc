/*
 * Gives code under test scripted answers in place of network, FTP, HTTP, URL cache and sleep
 * services, and records what it asked for. A test fills in public fields such as `script`, `names`
 * or `entries`, runs the code, then reads counters and lists such as `calls` or `sessions`.
 * FakeNetwork and CountingSleepSystem can pass calls on through `real_`; the other fakes answer by
 * themselves. FTP sessions and HTTP requests write their records through pointers into the fake
 * that opened them, so that fake must outlive them.
 */
#include "tests/support/net_fakes.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "records/session_flags.h"

namespace vx::testing {

FakeEcho::FakeEcho() = default;

// Answers come from `script` first, then the port, then the address. With script {20} and by_port
// {80: 50}, two echoes to port 80 return 20 and then 50. The call is recorded even when no reply
// is configured.
uint32_t FakeEcho::SendEcho(platform::Ipv4 address, uint32_t timeout_ms, uint16_t tcp_port) {
  calls.push_back({address, timeout_ms, tcp_port});
  if (!script.empty()) {
    uint32_t answer = script.front();
    script.pop_front();
    return answer;
  }
  if (auto it = by_port.find(tcp_port); it != by_port.end()) return it->second;
  if (auto it = by_address.find(address); it != by_address.end()) return it->second;
  return platform::kNoEchoReply;
}

namespace {

// Opens without trouble but fails on use, which lets a test reach the error path after a
// successful OpenDatagramSocket.
class FailingSendSocket : public platform::DatagramSocket {
 public:
  explicit FailingSendSocket(int error) : error_(error) {}
  bool SendTo(platform::Ipv4, uint16_t, const void*, size_t, int* error) override {
    *error = error_;
    return false;
  }
  int64_t ReceiveFrom(void*, size_t, platform::Ipv4*, uint16_t*, int* error) override {
    *error = platform::kWsaEnotconn;
    return -1;
  }

 private:
  int error_;
};

}  // namespace

// `installed_` is declared before `real_` and so is initialised first; swapping the two members
// would call previous() on an object not yet constructed.
FakeNetwork::FakeNetwork() : real_(installed_.previous()) {}

int FakeNetwork::StartSockets(uint16_t version) {
  std::lock_guard<std::mutex> lock(mu_);
  // A scripted failure returns before the count, so `starts` holds just the calls passed on to the
  // real network.
  if (start_error) return start_error;
  ++starts;
  return real_.StartSockets(version);
}

void FakeNetwork::StopSockets() {
  std::lock_guard<std::mutex> lock(mu_);
  ++stops;
  real_.StopSockets();
}

std::unique_ptr<platform::DatagramSocket> FakeNetwork::OpenDatagramSocket(int* error) {
  // `socket_error` wins over `send_error`: with both set, no socket is handed out and the send
  // failure is never reached.
  if (socket_error) {
    *error = socket_error;
    return nullptr;
  }
  if (send_error) return std::make_unique<FailingSendSocket>(send_error);
  return real_.OpenDatagramSocket(error);
}

bool FakeNetwork::ResolveName(std::string_view name, platform::Ipv4* address) {
  {
    // The lock covers the record and the table but ends before the real lookup, which may take
    // long and must not block other callers.
    std::lock_guard<std::mutex> lock(mu_);
    lookups.emplace_back(name);
    auto it = names.find(std::string(name));
    if (it != names.end()) {
      *address = it->second;
      return true;
    }
  }
  return resolve_unknown_for_real && real_.ResolveName(name, address);
}

bool FakeNetwork::HostName(std::string* name) {
  if (host_name.empty()) return real_.HostName(name);
  *name = host_name;
  return true;
}

FakeConnection::FakeConnection(bool connected, uint32_t flags)
    : connected_(connected), flags_(flags) {}

bool FakeConnection::GetConnectedState(uint32_t* flags) {
  // The caller's flags are saved before the next line overwrites them.
  preset = *flags;
  *flags = flags_;
  return connected_;
}

CountingSleepSystem::CountingSleepSystem(uint32_t real_ms) : real_ms_(real_ms) {}

void CountingSleepSystem::Sleep(uint32_t ms) {
  ++sleeps;
  // Adds the time asked for, not the time spent: with real_ms 1, Sleep(500) adds 500 but waits
  // about 1 ms.
  slept_ms += ms;
  if (real_ms_) real_.Sleep(real_ms_);
}

namespace {

class ScriptedFtpSession : public platform::FtpSession {
 public:
  ScriptedFtpSession(ScriptedFtp::Script script, ScriptedFtp::Session* record)
      : script_(std::move(script)), record_(record) {}
  bool Connect(std::string* error) override {
    // The abort is raised before the result is decided, so a script can combine it with a
    // successful or a failed connect.
    if (script_.abort_on_connect) g_session.AbortRequested = true;
    if (script_.connect) return true;
    *error = script_.connect_error;
    return false;
  }
  platform::FtpLookup Find(std::string_view path, uint64_t* size, std::string* error) override {
    record_->found = std::string(path);
    if (script_.lookup == platform::FtpLookup::kFound) *size = script_.size;
    if (script_.lookup == platform::FtpLookup::kFailed) *error = "lookup failed";
    return script_.lookup;
  }
  bool OpenFile(std::string_view path, std::string*) override {
    record_->opened = std::string(path);
    return true;
  }
  int64_t Read(void* buffer, size_t size, std::string*) override {
    // Each call hands out the smallest of the buffer size, the scripted count and the bytes left.
    // With 10 bytes of contents, reads {3, 0} and a 4-byte buffer, the calls return 3, 0, 4, 3 and
    // then 0 at the end.
    int64_t want = static_cast<int64_t>(size);
    if (static_cast<size_t>(record_->reads) < script_.reads.size()) {
      want = std::min(want, script_.reads[static_cast<size_t>(record_->reads)]);
    }
    ++record_->reads;
    size_t n = std::min(static_cast<size_t>(want), script_.contents.size() - offset_);
    std::memcpy(buffer, script_.contents.data() + offset_, n);
    offset_ += n;
    return static_cast<int64_t>(n);
  }

 private:
  ScriptedFtp::Script script_;
  ScriptedFtp::Session* record_;
  size_t offset_ = 0;
};

}  // namespace

ScriptedFtp::ScriptedFtp() = default;

std::unique_ptr<platform::FtpSession> ScriptedFtp::OpenSession(std::string_view host, bool passive,
                                                               const platform::TransferLimits&) {
  Script script = scripts.empty() ? Script{} : scripts.front();
  // The last script stays in the queue and serves later sessions; with no scripts at all, a
  // default Script connects and finds an empty file.
  if (scripts.size() > 1) scripts.pop_front();
  sessions.push_back({std::string(host), passive, "", "", 0});
  return std::make_unique<ScriptedFtpSession>(std::move(script), &sessions.back());
}

namespace {

class BrokenRequest : public platform::HttpRequest {
 public:
  BrokenRequest(bool headers_fail, bool status_fails, int* sends)
      : headers_fail_(headers_fail), status_fails_(status_fails), sends_(sends) {}
  bool AddHeaders(std::string_view) override { return !headers_fail_; }
  bool Send(std::string*) override {
    ++*sends_;
    return true;
  }
  bool QueryStatus(uint32_t* status) override {
    *status = 200;
    return !status_fails_;
  }
  bool QueryContentLength(uint64_t*) override { return false; }
  int64_t Read(void*, size_t, std::string*) override { return 0; }

 private:
  bool headers_fail_, status_fails_;
  int* sends_;
};

class ListEnumeration : public platform::UrlCacheEnumeration {
 public:
  explicit ListEnumeration(std::vector<FakeUrlCache::Entry> entries)
      : entries_(std::move(entries)) {}
  bool Next(size_t buffer_size, std::string* url) override {
    // A record too large for the buffer leaves `next_` in place, so a retry with more room gets
    // the same entry. At the default record_size of 200, Next(100) fails and Next(200) then
    // succeeds.
    if (next_ >= entries_.size() || entries_[next_].record_size > buffer_size) return false;
    *url = entries_[next_++].url;
    return true;
  }

 private:
  std::vector<FakeUrlCache::Entry> entries_;
  size_t next_ = 0;
};

}  // namespace

BrokenHttp::BrokenHttp(bool headers_fail, bool status_fails)
    : headers_fail_(headers_fail), status_fails_(status_fails) {}

std::unique_ptr<platform::HttpRequest> BrokenHttp::OpenRequest(std::string_view, std::string_view,
                                                               std::string_view,
                                                               const platform::TransferLimits&,
                                                               std::string*) {
  return std::make_unique<BrokenRequest>(headers_fail_, status_fails_, &sends);
}

FakeUrlCache::FakeUrlCache() = default;

std::unique_ptr<platform::UrlCacheEnumeration> FakeUrlCache::Enumerate() {
  // The enumeration walks its own copy, so changing `entries` meanwhile does not disturb it.
  // DeleteEntry leaves `entries` alone too, and a new enumeration still lists deleted URLs.
  return std::make_unique<ListEnumeration>(entries);
}

uint32_t FakeUrlCache::DeleteEntry(std::string_view url) {
  if (std::find(undeletable.begin(), undeletable.end(), url) != undeletable.end()) return 5;
  deleted.emplace_back(url);
  return 0;
}

}  // namespace vx::testing
