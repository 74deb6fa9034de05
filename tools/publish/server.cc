/*
 * Serves one folder to HTTP and UDP clients. An HTTP path goes through RequestedFile and
 * ServedFile and becomes a status with a file's path; a datagram goes through
 * AnswerVersionRequest, which turns its key into a file name and returns that file's contents.
 * Both routes check the name as text first and the resolved path against the root second, so a
 * symbolic link cannot lead outside. PatchServer ties this to a listener, an endpoint and a
 * thread, whose shared options must be set before either server begins and must outlive both.
 */
#include "tools/publish/server.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "metadata/published_files.h"
#include "platform/text.h"
#include "tools/publish/http_listener.h"
#include "tools/publish/os_services.h"

namespace vx::publish {
namespace fs = std::filesystem;

namespace {

constexpr size_t kShownRequestText = 200;
// A version request is at most this long; the rest of a larger datagram is
// not copied in, which keeps the receiver quick during a flood.
constexpr size_t kDatagramKept = 4 + kMaxVersionKey + 1;
// The two differ in their last two letters, so a reply that comes back here is refused instead of
// being answered again.
constexpr char kRequestMagic[] = "BPUS";
constexpr char kReplyMagic[] = "BPSU";

// A request text as it may appear in the log: printable, and not too long.
std::string Shown(std::string_view text) {
  std::string shown;
  for (char c : text.substr(0, kShownRequestText)) {
    // Line ends become "?" too, so a request cannot add lines of its own to the log. Bytes from
    // 0x80 up fail one of the two comparisons whether char is signed or not.
    shown.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  if (text.size() > kShownRequestText) shown += "...";
  return shown;
}

// True when `inner` lies within `outer`, both canonical.
bool IsWithin(const fs::path& outer, const fs::path& inner) {
  // Compares whole components, where a comparison of text would go wrong: for "/srv/root" and
  // "/srv/root2" the first two components agree, but "root" and "root2" do not. A path lies within
  // itself.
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
  // Resolved afresh on each call, so a root that is a link is followed to wherever it leads at
  // that moment.
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  // canonical fails for a path that does not exist, so a missing file ends here as an error and
  // not as an exception.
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
    // Written out as ASCII ranges because isalnum depends on the locale. Neither "/" nor "." gets
    // through, so a key cannot bring a folder or an extension of its own into the file name.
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
  // Takes one component per turn and joins the non-empty ones with single slashes: "//a/b.txt"
  // gives an empty component, then "a", then "b.txt", and so "a/b.txt". The result never starts
  // with "/", which would make it replace the root when the two are joined.
  for (;;) {
    size_t end = path.find('/', start);
    std::string_view component =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Empty components are passed over: a site written with a trailing "/"
    // makes the updater ask for "//name", as web servers everywhere accept.
    if (!component.empty()) {
      if (component[0] == '.') return std::nullopt;
      for (char c : component) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
        // control characters, and names in UTF-8 would be refused.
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
  // `full_size` is the length the datagram had on arrival, while `datagram` may have been cut to
  // the receive buffer. A datagram of 300 bytes comes in as 205 with a full size of 300, and is
  // refused for its length below. This first test also keeps substr(4) from throwing on a short
  // text.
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
  // A datagram of just the four magic bytes gets this far with an empty key, and is refused here.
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
  // The four magic bytes count as well, so the largest record that can be sent has 65503 bytes.
  if (reply.size() > kMaxDatagram) {
    *why = std::string(key) + ": " + *name + " is too large for a datagram";
    return std::nullopt;
  }
  *why = std::string(key) + " -> " + *name + " (" + std::to_string(contents.size()) + " bytes)";
  return reply;
}

std::string DescribeRoot(const std::string& root) {
  std::error_code ec;
  const fs::path now = fs::canonical(root, ec);
  if (ec || !fs::is_directory(now, ec)) {
    return "the server root " + root + " is not a folder now; requests find nothing until it is";
  }
  // Made absolute without following links, whereas `now` has them resolved; a difference between
  // the two shows that a link is involved.
  const fs::path given = fs::absolute(root, ec).lexically_normal();
  // A trailing "/" survives lexically_normal but is absent from the canonical path, so
  // "/srv/root/" needs the second comparison to count as the same folder.
  if (now == given || now.string() + "/" == given.string()) return "serving " + root;
  return "serving " + root + ", which leads to " + now.string();
}

namespace {

// The answer to an HTTP request for `path`: the file below the root it
// names, or a refusal.
HttpAnswer AnswerHttpRequest(const std::string& root, std::string_view path) {
  std::optional<std::string> relative = RequestedFile(path);
  if (!relative) return HttpAnswer{403, "", "text/plain", "Refused.\n"};
  // A file that is missing and one that a link places outside the root get the same 404; 403 is
  // for paths refused by their text.
  std::optional<fs::path> file = ServedFile(root, *relative);
  if (!file) return HttpAnswer{404, "", "text/plain", "Not found.\n"};
  return HttpAnswer{200, file->string(), ContentType(*file), ""};
}

}  // namespace

// The listener's callbacks and the UDP thread hold a reference to this object, so both must have
// ended before it is destroyed.
struct PatchServer::State {
  ServeOptions options;
  std::unique_ptr<HttpListener> http;
  std::unique_ptr<DatagramEndpoint> udp;
  std::thread udp_thread;
  bool running = false;

  void Log(const std::string& line) {
    if (options.log) options.log(line);
  }

  // A status of 0 stands for a connection closed without an answer, and `why` then gives the
  // reason. Method and path come from the client, so they pass through Shown.
  void LogHttp(const HttpRequest& request, int status, std::string_view why) {
    std::string line = "http " + request.client + " " +
                       (request.method.empty() ? "-" : Shown(request.method)) + " " +
                       Shown(request.path) + " ";
    if (status == 0) {
      line += "closed: " + std::string(why);
    } else {
      line += std::to_string(status);
      if (!why.empty()) line += " (" + std::string(why) + ")";
    }
    Log(line);
  }

  void ServeVersions() {
    std::vector<char> buffer(kDatagramKept);
    for (;;) {
      size_t size = 0;
      std::string from, error;
      DatagramEndpoint::Received received =
          udp->Receive(buffer.data(), buffer.size(), &size, &from, &error);
      if (received == DatagramEndpoint::Received::kWoken) return;
      // Ends the version server only; HTTP goes on. The finished thread still has to be joined,
      // which Stop does.
      if (received == DatagramEndpoint::Received::kError) {
        Log("udp stopped: " + error);
        return;
      }
      std::string why;
      // `size` can exceed the buffer, so the view is limited to the bytes really held while the
      // true size is passed beside it.
      std::optional<std::string> reply = AnswerVersionRequest(
          options.root, std::string_view(buffer.data(), std::min(size, buffer.size())), size, &why);
      if (reply && !udp->SendTo(from, *reply, &error)) why += "; not sent: " + error;
      Log("udp " + from + " " + why);
    }
  }
};

PatchServer::PatchServer() : state_(std::make_unique<State>()) {}

// Needed because destroying a std::thread that is still joinable ends the program.
PatchServer::~PatchServer() { Stop(); }

bool PatchServer::Start(const ServeOptions& options, std::string* error) {
  try {
    return StartOrThrow(options, error);
  } catch (const std::exception& e) {
    // A thread that could not be made: undo what had been started.
    state_->running = true;
    // Stop returns at once unless `running` is set, which would leave a bound endpoint or a
    // listener behind. It copes with a thread that was never started.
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
  // An absolute root keeps its meaning if the working directory changes later. Links are
  // deliberately left unresolved here, so switching one takes effect; the loop after this drops
  // trailing slashes but keeps a root of "/".
  s.options.root = fs::absolute(options.root, ec).lexically_normal().string();
  while (s.options.root.size() > 1 && s.options.root.back() == '/') s.options.root.pop_back();

  // Bound first but not yet read from: its thread starts only once HTTP is up, so a failure in
  // between can drop the endpoint with no thread to wake or join.
  if (options.udp_port) {
    s.udp = BindDatagramEndpoint(options.address, *options.udp_port, error);
    if (!s.udp) return false;
  }
  if (options.http_port) {
    s.http = StartHttpListener(
        options.address, *options.http_port, options.http_limits,
        [&s](const HttpRequest& request) {
          return AnswerHttpRequest(s.options.root, request.path);
        },
        [&s](const HttpRequest& request, int status, std::string_view why) {
          s.LogHttp(request, status, why);
        },
        error);
    if (!s.http) {
      s.udp.reset();
      return false;
    }
  }
  if (s.udp) s.udp_thread = std::thread([&s] { s.ServeVersions(); });
  s.running = true;
  return true;
}

// Stop drops the listener, so this is 0 again afterwards.
uint16_t PatchServer::http_port() const { return state_->http ? state_->http->port() : 0; }

uint16_t PatchServer::udp_port() const { return state_->udp ? state_->udp->port() : 0; }

void PatchServer::Stop() {
  State& s = *state_;
  if (!s.running) return;
  s.running = false;
  if (s.http) s.http->Stop();
  s.http.reset();
  if (s.udp) {
    // The thread may be blocked in Receive; waking it makes ServeVersions return. The join must
    // come before the reset, since the thread uses the endpoint until it ends.
    s.udp->Wake();
    if (s.udp_thread.joinable()) s.udp_thread.join();
    s.udp.reset();
  }
}

}  // namespace vx::publish
