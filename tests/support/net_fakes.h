// Fakes of the network services, for what nothing real can stand in for: the
// system's connection flags, echoes from 10.0.0.5, a resolver that knows
// 192.168.1.5, socket errors that loopback never gives, and time. Each fake
// installs itself for its lifetime and then puts back the service it replaced.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/connection.h"
#include "platform/ftp_client.h"
#include "platform/http_client.h"
#include "platform/icmp.h"
#include "platform/net.h"
#include "tests/support/forwarding_system.h"

namespace vx::testing {

// Echo times chosen by the test, by TCP port (the port of the site's address)
// or by address; anything else gets no reply. Sends nothing.
class FakeEcho : public platform::EchoService {
 public:
  FakeEcho();
  std::deque<uint32_t> script;  // answers of the next calls, before the maps
  std::map<uint16_t, uint32_t> by_port;
  std::map<platform::Ipv4, uint32_t> by_address;
  struct Call {
    platform::Ipv4 address;
    uint32_t timeout;
    uint16_t port;
  };
  std::vector<Call> calls;
  uint32_t SendEcho(platform::Ipv4 address, uint32_t timeout_ms, uint16_t tcp_port) override;

 private:
  platform::ScopedService<platform::EchoService> installed_{platform::EchoSlot(), this};
};

// The real network, except where a test says otherwise.
class FakeNetwork : public platform::Network {
 public:
  FakeNetwork();
  int start_error = 0;                          // StartSockets returns it
  int socket_error = 0;                         // OpenDatagramSocket fails with it
  int send_error = 0;                           // sends fail with it
  std::map<std::string, platform::Ipv4> names;  // known names; others do not resolve
  bool resolve_unknown_for_real = false;
  std::string host_name;  // empty: the real one
  std::vector<std::string> lookups;
  int starts = 0, stops = 0;

  int StartSockets(uint16_t version) override;
  void StopSockets() override;
  std::unique_ptr<platform::DatagramSocket> OpenDatagramSocket(int* error) override;
  bool ResolveName(std::string_view name, platform::Ipv4* address) override;
  bool HostName(std::string* name) override;

 private:
  platform::ScopedService<platform::Network> installed_{platform::NetSlot(), this};
  platform::Network& real_;
  std::mutex mu_;
};

class FakeConnection : public platform::ConnectionState {
 public:
  FakeConnection(bool connected, uint32_t flags);
  bool GetConnectedState(uint32_t* flags) override;
  uint32_t preset = 0;  // the flag word the caller passed in

 private:
  bool connected_;
  uint32_t flags_;
  platform::ScopedService<platform::ConnectionState> installed_{platform::ConnectionSlot(), this};
};

// Sleeps are counted and last `real_ms` milliseconds of real time each.
class CountingSleepSystem : public ForwardingSystem {
 public:
  explicit CountingSleepSystem(uint32_t real_ms = 0);
  void Sleep(uint32_t ms) override;
  std::atomic<int> sleeps{0};
  std::atomic<uint64_t> slept_ms{0};

 private:
  uint32_t real_ms_;
};

// An FTP client whose sessions follow a script; records every session.
class ScriptedFtp : public platform::FtpClient {
 public:
  ScriptedFtp();
  struct Script {
    bool connect = true;
    std::string connect_error;
    bool abort_on_connect = false;  // sets AbortRequested while connecting, as Cancel would
    platform::FtpLookup lookup = platform::FtpLookup::kFound;
    uint64_t size = 0;
    std::string contents;
    std::vector<int64_t> reads;  // counts the reads hand out (empty: full blocks)
  };
  std::deque<Script> scripts;  // one per session; the last one repeats
  struct Session {
    std::string host;
    bool passive;
    std::string found, opened;
    int reads = 0;
  };
  std::deque<Session> sessions;  // stable addresses: the sessions write into them
  std::unique_ptr<platform::FtpSession> OpenSession(std::string_view host, bool passive,
                                                    const platform::TransferLimits&) override;

 private:
  platform::ScopedService<platform::FtpClient> installed_{platform::FtpSlot(), this};
};

// An HTTP client whose requests cannot add headers, or have no status.
class BrokenHttp : public platform::HttpClient {
 public:
  BrokenHttp(bool headers_fail, bool status_fails);
  std::unique_ptr<platform::HttpRequest> OpenRequest(std::string_view, std::string_view,
                                                     std::string_view,
                                                     const platform::TransferLimits&,
                                                     std::string*) override;
  int sends = 0;

 private:
  bool headers_fail_, status_fails_;
  platform::ScopedService<platform::HttpClient> installed_{platform::HttpSlot(), this};
};

// A URL cache with entries; deletions of URLs in `undeletable` fail with 5.
class FakeUrlCache : public platform::UrlCache {
 public:
  FakeUrlCache();
  struct Entry {
    std::string url;
    size_t record_size = 200;
  };
  std::vector<Entry> entries;
  std::vector<std::string> undeletable;
  std::vector<std::string> deleted;
  std::unique_ptr<platform::UrlCacheEnumeration> Enumerate() override;
  uint32_t DeleteEntry(std::string_view url) override;

 private:
  platform::ScopedService<platform::UrlCache> installed_{platform::CacheSlot(), this};
};

}  // namespace vx::testing
