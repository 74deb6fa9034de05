#include "tools/publish/server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "metadata/published_files.h"
#include "platform/text.h"
#include "tools/publish/os_services.h"

namespace vx::publish {
namespace fs = std::filesystem;

namespace {

constexpr size_t kShownRequestText = 200;
constexpr size_t kHttpChunk = 64 * 1024;
constexpr int kHttpThreads = 32;
constexpr time_t kKeepAliveSeconds = 2;
constexpr char kRequestMagic[] = "BPUS";
constexpr char kReplyMagic[] = "BPSU";

// A request text as it may appear in the log: printable, and not too long.
std::string Shown(std::string_view text) {
  std::string shown;
  for (char c : text.substr(0, kShownRequestText)) {
    shown.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  if (text.size() > kShownRequestText) shown += "...";
  return shown;
}

// True when `inner` lies within `outer`, both canonical.
bool IsWithin(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

// The regular file `relative` names below `root`, after symbolic links are
// followed, or nothing when it is missing, not a file, or leads out of the root.
std::optional<fs::path> ServedFile(const std::string& root, const std::string& relative) {
  std::error_code ec;
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path file = fs::canonical(canonical_root / relative, ec);
  if (ec || !IsWithin(canonical_root, file) || !fs::is_regular_file(file, ec)) {
    return std::nullopt;
  }
  return file;
}

bool ReadFile(const fs::path& path, std::string* contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  contents->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

const char* ContentType(const fs::path& file) {
  const std::string extension = LowerAscii(file.extension().string());
  if (extension == ".txt" || extension == ".md5") return "text/plain";
  if (extension == ".zip") return "application/zip";
  return "application/octet-stream";
}

}  // namespace

std::optional<std::string> InfoFileForKey(std::string_view key) {
  if (key.empty() || key.size() > kMaxVersionKey) return std::nullopt;
  for (char c : key) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-';
    if (!plain) return std::nullopt;
  }
  return InfoFileNameForKey(key);
}

std::optional<std::string> RequestedFile(std::string_view path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::string relative;
  size_t start = 1;
  for (;;) {
    size_t end = path.find('/', start);
    std::string_view component =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Empty components are passed over: a site written with a trailing "/"
    // makes the updater ask for "//name", as web servers everywhere accept.
    if (!component.empty()) {
      if (component[0] == '.') return std::nullopt;
      for (char c : component) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\') return std::nullopt;
      }
      if (!relative.empty()) relative += '/';
      relative += component;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (relative.empty()) return std::nullopt;  // the root itself: no listings
  return relative;
}

std::optional<std::string> AnswerVersionRequest(const std::string& root, std::string_view datagram,
                                                size_t full_size, std::string* why) {
  if (full_size < 4) {
    *why = "refused: shorter than a request";
    return std::nullopt;
  }
  if (full_size > 4 + kMaxVersionKey) {
    *why = "refused: key longer than " + std::to_string(kMaxVersionKey) + " bytes";
    return std::nullopt;
  }
  if (datagram.substr(0, 4) != kRequestMagic) {
    *why = "refused: not a version request";
    return std::nullopt;
  }
  std::string_view key = datagram.substr(4);
  std::optional<std::string> name = InfoFileForKey(key);
  if (!name) {
    *why = "refused: \"" + Shown(key) + "\" is not a record name";
    return std::nullopt;
  }
  std::optional<fs::path> file = ServedFile(root, *name);
  std::string contents;
  if (!file || !ReadFile(*file, &contents)) {
    *why = std::string(key) + ": no file " + *name;
    return std::nullopt;
  }
  std::string reply = kReplyMagic + contents;
  if (reply.size() > kMaxDatagram) {
    *why = std::string(key) + ": " + *name + " is too large for a datagram";
    return std::nullopt;
  }
  *why = std::string(key) + " -> " + *name + " (" + std::to_string(contents.size()) + " bytes)";
  return reply;
}

struct PatchServer::State {
  ServeOptions options;
  std::mutex log_mu;
  httplib::Server http;
  std::thread http_thread;
  std::atomic<bool> http_ended{false};
  uint16_t http_port = 0;
  std::unique_ptr<DatagramEndpoint> udp;
  std::thread udp_thread;
  bool running = false;

  void Log(const std::string& line) {
    if (!options.log) return;
    std::lock_guard<std::mutex> lock(log_mu);
    options.log(line);
  }

  void ServeFile(const httplib::Request& request, httplib::Response& response) {
    std::optional<std::string> relative = RequestedFile(request.path);
    if (!relative) {
      response.status = 403;
      response.set_content("Refused.\n", "text/plain");
      return;
    }
    std::optional<fs::path> file = ServedFile(options.root, *relative);
    std::error_code ec;
    uint64_t size = file ? fs::file_size(*file, ec) : 0;
    auto stream = file && !ec ? std::make_shared<std::ifstream>(*file, std::ios::binary) : nullptr;
    if (!stream || !*stream) {
      response.status = 404;
      response.set_content("Not found.\n", "text/plain");
      return;
    }
    response.set_content_provider(
        size, ContentType(*file), [stream](size_t offset, size_t length, httplib::DataSink& sink) {
          std::vector<char> buffer(std::min(length, kHttpChunk));
          stream->clear();
          stream->seekg(static_cast<std::streamoff>(offset));
          stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
          std::streamsize got = stream->gcount();
          if (got <= 0) return false;  // the file shrank meanwhile: end the connection
          return sink.write(buffer.data(), static_cast<size_t>(got));
        });
  }

  void ServeVersions() {
    std::vector<char> buffer(kMaxDatagram + 64);
    for (;;) {
      size_t size = 0;
      std::string from, error;
      DatagramEndpoint::Received received =
          udp->Receive(buffer.data(), buffer.size(), &size, &from, &error);
      if (received == DatagramEndpoint::Received::kWoken) return;
      if (received == DatagramEndpoint::Received::kError) {
        Log("udp stopped: " + error);
        return;
      }
      std::string why;
      std::optional<std::string> reply = AnswerVersionRequest(
          options.root, std::string_view(buffer.data(), std::min(size, buffer.size())), size, &why);
      if (reply && !udp->SendTo(from, *reply, &error)) why += "; not sent: " + error;
      Log("udp " + from + " " + why);
    }
  }
};

PatchServer::PatchServer() : state_(std::make_unique<State>()) {}

PatchServer::~PatchServer() { Stop(); }

bool PatchServer::Start(const ServeOptions& options, std::string* error) {
  try {
    return StartOrThrow(options, error);
  } catch (const std::exception& e) {
    // A thread that could not be made: undo what had been started.
    state_->running = true;
    Stop();
    *error = e.what();
    return false;
  }
}

bool PatchServer::StartOrThrow(const ServeOptions& options, std::string* error) {
  State& s = *state_;
  std::error_code ec;
  if (!fs::is_directory(options.root, ec)) {
    *error = "the server root " + options.root + " is not a folder";
    return false;
  }
  s.options = options;
  s.options.root = fs::absolute(options.root, ec).lexically_normal().string();
  while (s.options.root.size() > 1 && s.options.root.back() == '/') s.options.root.pop_back();

  if (options.udp_port) {
    s.udp = BindDatagramEndpoint(options.address, *options.udp_port, error);
    if (!s.udp) return false;
  }
  s.http.new_task_queue = [] { return new httplib::ThreadPool(kHttpThreads); };
  s.http.set_keep_alive_timeout(kKeepAliveSeconds);
  s.http.Get(".*", [&s](const httplib::Request& request, httplib::Response& response) {
    s.ServeFile(request, response);
  });
  s.http.set_logger([&s](const httplib::Request& request, const httplib::Response& response) {
    s.Log("http " + request.remote_addr + ":" + std::to_string(request.remote_port) + " " +
          Shown(request.method) + " " + Shown(request.path) + " " +
          std::to_string(response.status));
  });
  if (options.http_port == 0) {
    int port = s.http.bind_to_any_port(options.address);
    s.http_port = port > 0 ? static_cast<uint16_t>(port) : 0;
  } else if (s.http.bind_to_port(options.address, options.http_port)) {
    s.http_port = options.http_port;
  }
  if (s.http_port == 0) {
    *error =
        "cannot listen for HTTP on " + options.address + ":" + std::to_string(options.http_port);
    s.udp.reset();
    return false;
  }
  s.http_ended = false;
  s.http_thread = std::thread([&s] {
    s.http.listen_after_bind();
    s.http_ended = true;
  });
  // A stop before the listener runs would go unnoticed by it.
  while (!s.http.is_running() && !s.http_ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (s.udp) s.udp_thread = std::thread([&s] { s.ServeVersions(); });
  s.running = true;
  return true;
}

uint16_t PatchServer::http_port() const { return state_->http_port; }

uint16_t PatchServer::udp_port() const { return state_->udp ? state_->udp->port() : 0; }

void PatchServer::Stop() {
  State& s = *state_;
  if (!s.running) return;
  s.running = false;
  s.http.stop();
  if (s.http_thread.joinable()) s.http_thread.join();
  if (s.udp) {
    s.udp->Wake();
    if (s.udp_thread.joinable()) s.udp_thread.join();
    s.udp.reset();
  }
}

}  // namespace vx::publish
