#include "tools/publish/http_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace vx::publish {
namespace {

using Clock = std::chrono::steady_clock;

// Enough threads that a slow disk read on one leaves the others serving;
// waiting connections cost none.
constexpr unsigned kThreads = 4;
constexpr auto kSweepEvery = std::chrono::milliseconds(250);

std::string AddressText(const sockaddr* address) {
  if (!address || address->sa_family != AF_INET) return "?";
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
}

// One client connection, from its start to its close; what the head
// deadline needs to know of it.
struct Connection {
  int fd = -1;
  Clock::time_point since;  // connected, or last request ended
  bool head_done = false;   // the current request's head came whole
  bool cut = false;         // shut down for taking too long over a head
};

// One request, from its request line to its end.
struct Request {
  HttpRequest request;
  bool handled = false;
};

class MhdListener : public HttpListener {
 public:
  MhdListener(const HttpLimits& limits, HttpHandler handler, HttpDone done)
      : limits_(limits), handler_(std::move(handler)), done_(std::move(done)) {}
  ~MhdListener() override { Stop(); }

  bool Start(const std::string& address, uint16_t port, std::string* error) {
    sockaddr_in bind_to{};
    bind_to.sin_family = AF_INET;
    bind_to.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &bind_to.sin_addr) != 1) {
      *error = "not an IPv4 address: " + address;
      return false;
    }
    daemon_ = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ITC, port, nullptr, nullptr, &MhdListener::Access,
        this, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&bind_to),
        MHD_OPTION_THREAD_POOL_SIZE, kThreads, MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned>(limits_.connections), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        static_cast<unsigned>(limits_.per_address), MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(limits_.idle_seconds), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        static_cast<size_t>(limits_.connection_memory), MHD_OPTION_URI_LOG_CALLBACK,
        &MhdListener::RequestLine, this, MHD_OPTION_NOTIFY_COMPLETED, &MhdListener::Completed, this,
        MHD_OPTION_NOTIFY_CONNECTION, &MhdListener::ConnectionEvent, this, MHD_OPTION_END);
    if (!daemon_) {
      *error = "cannot listen for HTTP on " + address + ":" + std::to_string(port);
      return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : port;
    sweeper_ = std::thread([this] { Sweep(); });
    return true;
  }

  uint16_t port() const override { return port_; }

  void Stop() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
      wake_.notify_all();
    }
    if (sweeper_.joinable()) sweeper_.join();
    if (daemon_) MHD_stop_daemon(daemon_);  // closes every connection
    daemon_ = nullptr;
  }

 private:
  // The head deadline: a connection whose request head has not come whole
  // within head_seconds is shut down, which makes the library close it. The
  // library's own timeout only counts silence, which a client sending a line
  // now and then never lets run out.
  void Sweep() {
    const auto deadline = std::chrono::seconds(limits_.head_seconds);
    std::unique_lock<std::mutex> lock(mu_);
    while (!stopping_) {
      wake_.wait_for(lock, kSweepEvery);
      const auto now = Clock::now();
      for (Connection* c : connections_) {
        if (!c->head_done && !c->cut && now - c->since > deadline) {
          // Still open: the library reports a close before it closes the
          // descriptor, and that report waits for this lock.
          shutdown(c->fd, SHUT_RDWR);
          c->cut = true;
        }
      }
    }
  }

  static Connection* ConnectionOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Connection*>(info->socket_context) : nullptr;
  }

  static void ConnectionEvent(void* cls, MHD_Connection* connection, void** socket_context,
                              MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<MhdListener*>(cls);
    std::lock_guard<std::mutex> lock(self->mu_);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* info =
          MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      auto* c = new Connection{info ? info->connect_fd : -1, Clock::now()};
      self->connections_.insert(c);
      *socket_context = c;
    } else if (auto* c = static_cast<Connection*>(*socket_context)) {
      self->connections_.erase(c);
      delete c;
      *socket_context = nullptr;
    }
  }

  static void* RequestLine(void* cls, const char* uri, MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    auto* request = new Request;
    request->request.client = AddressText(info ? info->client_addr : nullptr);
    request->request.path = uri ? uri : "";  // replaced by the decoded path if the head comes
    return request;
  }

  static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url,
                           const char* method, const char* version, const char* upload_data,
                           size_t* upload_data_size, void** con_cls) {
    auto* self = static_cast<MhdListener*>(cls);
    auto* request = static_cast<Request*>(*con_cls);
    if (!request || request->handled) {
      *upload_data_size = 0;  // a body nobody asked for
      return MHD_YES;
    }
    request->handled = true;
    request->request.method = method;
    request->request.path = url;
    if (Connection* c = ConnectionOf(connection)) {
      std::lock_guard<std::mutex> lock(self->mu_);
      c->head_done = true;
    }
    HttpAnswer answer;
    const std::string_view verb = method;
    if (MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr) >
        static_cast<int>(self->limits_.header_lines)) {
      answer.status = MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE;
      answer.text = "Too many header lines.\n";
    } else if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD) {
      answer.status = MHD_HTTP_METHOD_NOT_ALLOWED;
      answer.text = "Only GET and HEAD.\n";
    } else {
      try {
        answer = self->handler_(request->request);
      } catch (const std::exception&) {
        answer = HttpAnswer{MHD_HTTP_INTERNAL_SERVER_ERROR, "", "text/plain", "Failed.\n"};
      }
    }
    return Answer(connection, answer);
  }

  // Queues the answer; a file is sent from its descriptor, in pieces as the
  // client takes them, and read afresh for every request.
  static MHD_Result Answer(MHD_Connection* connection, HttpAnswer answer) {
    MHD_Response* response = nullptr;
    if (answer.status == MHD_HTTP_OK && !answer.file.empty()) {
      int fd = open(answer.file.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat facts {};
      if (fd >= 0 && fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode)) {
        response = MHD_create_response_from_fd64(static_cast<uint64_t>(facts.st_size), fd);
      }
      if (!response) {
        if (fd >= 0) close(fd);
        answer = HttpAnswer{MHD_HTTP_NOT_FOUND, "", "text/plain", "Not found.\n"};
      }
    }
    if (!response) {
      response = MHD_create_response_from_buffer(
          answer.text.size(), const_cast<char*>(answer.text.data()), MHD_RESPMEM_MUST_COPY);
      if (!response) return MHD_NO;  // out of memory: the library closes the connection
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.content_type.c_str());
    if (answer.status == MHD_HTTP_METHOD_NOT_ALLOWED) {
      MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    }
    MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);  // the connection holds its own reference
    return queued;
  }

  static void Completed(void* cls, MHD_Connection* connection, void** con_cls,
                        MHD_RequestTerminationCode code) {
    auto* self = static_cast<MhdListener*>(cls);
    auto* request = static_cast<Request*>(*con_cls);
    *con_cls = nullptr;
    if (!request) return;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS);
    const int status = info ? static_cast<int>(info->http_status) : 0;
    bool cut = false;
    if (Connection* c = ConnectionOf(connection)) {
      std::lock_guard<std::mutex> lock(self->mu_);
      cut = c->cut;
      c->since = Clock::now();  // the next head's deadline starts now
      c->head_done = false;
    }
    std::string why;
    if (cut && !request->handled) {
      why = "request head not complete within " + std::to_string(self->limits_.head_seconds) + " s";
    } else if (code == MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN) {
      why = "the server stopped";
    } else if (code == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED) {
      why = "no traffic for " + std::to_string(self->limits_.idle_seconds) + " s";
    } else if (code == MHD_REQUEST_TERMINATED_CLIENT_ABORT ||
               code == MHD_REQUEST_TERMINATED_READ_ERROR) {
      why = "the client went away";
    } else if (code != MHD_REQUEST_TERMINATED_COMPLETED_OK && status == 0) {
      why = "malformed request";
    }
    if (self->done_) self->done_(request->request, status, why);
    delete request;
  }

  HttpLimits limits_;
  HttpHandler handler_;
  HttpDone done_;
  MHD_Daemon* daemon_ = nullptr;
  uint16_t port_ = 0;
  std::mutex mu_;  // guards connections_ and each Connection, and stopping_
  std::condition_variable wake_;
  bool stopping_ = false;
  std::unordered_set<Connection*> connections_;
  std::thread sweeper_;
};

}  // namespace

std::unique_ptr<HttpListener> StartHttpListener(const std::string& address, uint16_t port,
                                                const HttpLimits& limits, HttpHandler handler,
                                                HttpDone done, std::string* error) {
  auto listener = std::make_unique<MhdListener>(limits, std::move(handler), std::move(done));
  if (!listener->Start(address, port, error)) return nullptr;
  return listener;
}

}  // namespace vx::publish
