// The patch server: a server root served on one address over HTTP (every
// file below the root) and over UDP as the patch version server (a request
// "BPUS" + key is answered with "BPSU" + the information file the key names),
// or by either of them alone: the version server beside another web server,
// in as many replicas as wanted, which answer alike since nothing is kept
// between requests.
//
// Requests that name anything outside the root, hidden names, folders, or
// keys that are not plain record names are refused; every request, answered
// or refused, gives one log line. Files are read afresh for each request, so a
// root replaced by a new release is served from then on. The HTTP side holds
// out against slow, idle and endless clients within its limits
// (http_listener.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/publish/http_listener.h"

namespace vx::publish {

struct ServeOptions {
  std::string root;                          // the server root folder
  std::string address = "127.0.0.1";         // IPv4 address both servers bind to
  std::optional<uint16_t> http_port = 8080;  // 0: the system chooses; none: no HTTP
  std::optional<uint16_t> udp_port = 5121;   // 0: the system chooses; none: no version server
  HttpLimits http_limits;
  // Receives each log line (without line end); called from the servers'
  // threads, at the same time from several, so it must not block: hand the
  // lines to a LogQueue (log_queue.h) when they go to an output.
  std::function<void(std::string_view)> log;
};

// The longest version server key answered; longer ones are refused.
inline constexpr size_t kMaxVersionKey = 200;
// The largest UDP payload over IPv4; a record whose reply would be larger is
// not sent (the reader then fetches it over HTTP).
inline constexpr size_t kMaxDatagram = 65507;

// The information file for a version server key, or nothing when the key is
// refused: empty, longer than kMaxVersionKey, or holding anything other than
// ASCII letters, digits, "_" and "-".
std::optional<std::string> InfoFileForKey(std::string_view key);

// The file, relative to the root, that an HTTP request path names, or nothing
// when the path is refused: not beginning with "/", naming the root itself, or
// holding a component that starts with "." (so no "." or ".."), a backslash
// or a control character. Empty components ("//") are passed over.
std::optional<std::string> RequestedFile(std::string_view path);

// What a reload reports: the folder the root leads to now (a root that is a
// link switched to a new release leads elsewhere), or that it is no folder.
// Nothing needs reloading, as every request reads the root afresh.
std::string DescribeRoot(const std::string& root);

// What the version server answers to one datagram: the reply, or nothing (with
// the reason in *why) when the datagram is refused or names no file.
std::optional<std::string> AnswerVersionRequest(const std::string& root, std::string_view datagram,
                                                size_t full_size, std::string* why);

class PatchServer {
 public:
  PatchServer();
  ~PatchServer();  // stops
  PatchServer(const PatchServer&) = delete;
  PatchServer& operator=(const PatchServer&) = delete;

  // Binds the servers asked for and starts serving on threads of their own.
  // False, with *error set, when the root is not a folder or a bind fails.
  bool Start(const ServeOptions& options, std::string* error);
  // The bound ports (after a successful Start); 0 for a server not asked for.
  uint16_t http_port() const;
  uint16_t udp_port() const;
  // Stops both servers and waits for their threads; safe to call twice.
  void Stop();

 private:
  bool StartOrThrow(const ServeOptions& options, std::string* error);
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vx::publish
