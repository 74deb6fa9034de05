// The patch server's HTTP side: an event-driven listener (libmicrohttpd,
// epoll, a few threads) that hands each complete request head to a handler
// and streams the file it names from its descriptor. Connections cost no
// thread while they wait, so slow or idle clients hold up nobody; each
// client address and the whole listener have a connection limit; a request
// head must arrive whole within a deadline and within a size and a count of
// header lines; Stop closes every connection at once.
//
// The implementation is http_listener.cc, which alone includes the
// library's and the system's headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vx::publish {

struct HttpLimits {
  unsigned connections = 1000;           // open at once, in all
  unsigned per_address = 32;             // open at once from one client address
  unsigned head_seconds = 10;            // from connecting (or the last answer) to the whole head
  unsigned idle_seconds = 30;            // without any traffic while answering
  size_t connection_memory = 32 * 1024;  // per connection; bounds the request head
  unsigned header_lines = 100;           // header lines in one request head
};

struct HttpRequest {
  std::string client;  // "a.b.c.d:port"
  std::string method;  // empty when the head never came whole
  std::string path;    // decoded, as the client sent it
};

struct HttpAnswer {
  int status = 404;
  std::string file;  // with status 200: the file to send
  std::string content_type = "text/plain";
  std::string text;  // otherwise: the body
};

class HttpListener {
 public:
  virtual ~HttpListener() = default;  // stops

  virtual uint16_t port() const = 0;
  // Closes every connection and waits for the listener's threads; safe to
  // call twice.
  virtual void Stop() = 0;
};

// Answers a request head; called on the listener's threads, for GET and HEAD
// only (other methods are answered 405 without it).
using HttpHandler = std::function<HttpAnswer(const HttpRequest&)>;
// Says how a request ended: the status sent, or 0 with `why` when none was
// (the head did not come whole in time, the client went away, the server
// stopped). Once per request, on the listener's threads; must not block.
using HttpDone = std::function<void(const HttpRequest&, int status, std::string_view why)>;

// Listens on `address` (dotted IPv4) and `port` (0: any). Null, with *error
// set, when the address is not IPv4 text or the listener cannot start.
std::unique_ptr<HttpListener> StartHttpListener(const std::string& address, uint16_t port,
                                                const HttpLimits& limits, HttpHandler handler,
                                                HttpDone done, std::string* error);

}  // namespace vx::publish
