#include "tools/publish/server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "tests/publish/publish_fixture.h"
#include "tests/publish/server_fixture.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using publish::AnswerVersionRequest;
using publish::InfoFileForKey;
using publish::RequestedFile;
using testing::AskUdp;
using testing::RawHttpStatus;

TEST(ServerPathsTest, RequestPaths) {
  struct Case {
    const char* path;
    const char* file;  // nullptr: refused
  } cases[] = {
      {"/vxm2_pc_autopatch.txt", "vxm2_pc_autopatch.txt"},
      {"/sub/b.zip", "sub/b.zip"},
      {"/", nullptr},
      {"", nullptr},
      {"vxm2.txt", nullptr},
      {"http://127.0.0.1/vxm2.txt", nullptr},
      {"/../etc/passwd", nullptr},
      {"/a/../../x", nullptr},
      {"/a/./x", nullptr},
      {"//etc/passwd", "etc/passwd"},  // inside the root
      {"/a//b", "a/b"},
      {"/a/", "a"},
      {"//", nullptr},
      {"/.vxpublish", nullptr},
      {"/..\\x", nullptr},
      {"/a\\..\\..\\x", nullptr},
      {"/a\x01", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> file = RequestedFile(c.path);
    if (c.file) {
      // An unexpected refusal shows up as the text "(refused)" in the failure message, and the
      // empty optional is never dereferenced.
      EXPECT_EQ(file.value_or("(refused)"), c.file) << c.path;
    } else {
      EXPECT_FALSE(file) << c.path;
    }
  }
}

TEST(ServerPathsTest, VersionServerKeys) {
  EXPECT_EQ(InfoFileForKey("pc_autopatch").value_or(""), "vxm2_pc_autopatch.txt");
  EXPECT_EQ(InfoFileForKey("pcx2_English_optional_content").value_or(""),
            "vxm2_pcx2_english_optional_content.txt");
  EXPECT_EQ(InfoFileForKey("pc_english-bpg").value_or(""), "vxm2_pc_english-bpg.txt");
  // 200 bytes is the longest key accepted: "vxm2_" (5) + 200 + ".txt" (4) = 209. The list below
  // refuses 201.
  EXPECT_EQ(InfoFileForKey(std::string(200, 'k')).value_or("").size(), 209u);
  // The last key is built with an explicit length of 3, since a plain literal would end at its
  // zero byte and pass as the valid key "a".
  for (std::string bad :
       {std::string(""), std::string("../x"), std::string("a b"), std::string("a.txt"),
        std::string("a/b"), std::string(201, 'k'), std::string("a\0b", 3)}) {
    EXPECT_FALSE(InfoFileForKey(bad)) << bad;
  }
}

class VersionAnswerTest : public testing::PublishTest {
 protected:
  // `full_size` is the length the datagram had when sent, which can exceed the bytes given here. 0
  // stands for "nothing was cut" and takes the length of `datagram` itself.
  std::optional<std::string> Answer(const std::string& datagram, size_t full_size = 0) {
    return AnswerVersionRequest(pub_, datagram, full_size ? full_size : datagram.size(), &why_);
  }
  std::string why_;
};

TEST_F(VersionAnswerTest, Datagrams) {
  testing::WriteFile(pub_ + "/vxm2_pc_autopatch.txt", "latestautopatcherversion=1.01\n");
  testing::WriteFile(pub_ + "/vxm2_pcx1_english.txt", "version1=2\n");
  // The largest UDP payload over IPv4 is 65507 bytes (65535 less 20 of IP header and 8 of UDP
  // header). The answer puts "BPSU" before the file, so 65503 bytes just fit and 65504 do not.
  testing::WriteFile(pub_ + "/vxm2_pc_largest.txt", std::string(65503, 'x'));
  testing::WriteFile(pub_ + "/vxm2_pc_too_large.txt", std::string(65504, 'x'));
  fs::create_directories(scratch_ + "/outside");
  testing::WriteFile(scratch_ + "/outside/vxm2_pc_secret.txt", "secret\n");
  // The link's own name is a valid one inside the root; only its target lies outside. The answer
  // must be the same as for a file that does not exist.
  fs::create_symlink(scratch_ + "/outside/vxm2_pc_secret.txt", pub_ + "/vxm2_pc_escape.txt");

  EXPECT_EQ(Answer("BPUSpc_autopatch").value_or(""), "BPSUlatestautopatcherversion=1.01\n");
  // The size logged is that of the file, without the 4 bytes of "BPSU" in front of it.
  EXPECT_EQ(why_, "pc_autopatch -> vxm2_pc_autopatch.txt (30 bytes)");
  EXPECT_EQ(Answer("BPUSPCX1_English").value_or(""), "BPSUversion1=2\n");  // names lower-cased
  EXPECT_EQ(Answer("BPUSpc_largest").value_or("").size(), 65507u);

  // A `full_size` of 0 means the datagram is complete. Only the rows with 17 and 65507 give a
  // length of their own.
  struct Refusal {
    std::string datagram;
    size_t full_size;
    const char* why;
  } refusals[] = {
      {"", 0, "refused: shorter than a request"},
      {"BPU", 0, "refused: shorter than a request"},
      {"BPUS", 0, "refused: \"\" is not a record name"},
      {"bpuspc_autopatch", 0, "refused: not a version request"},
      {"BPSUpc_autopatch", 0, "refused: not a version request"},
      {"BPUS../vxm2_pc_autopatch", 0, "refused: \"../vxm2_pc_autopatch\" is not a record name"},
      {"BPUSpc_autopatch\0", 17, "refused: \"pc_autopatch?\" is not a record name"},
      {"BPUS" + std::string(201, 'a'), 0, "refused: key longer than 200 bytes"},
      // The largest datagram there is, cut to the receive buffer.
      {"BPUS" + std::string(1000, 'a'), 65507, "refused: key longer than 200 bytes"},
      {"BPUSpc_nothing", 0, "pc_nothing: no file vxm2_pc_nothing.txt"},
      {"BPUSpc_escape", 0, "pc_escape: no file vxm2_pc_escape.txt"},
      {"BPUSpc_too_large", 0, "pc_too_large: vxm2_pc_too_large.txt is too large for a datagram"},
  };
  for (const Refusal& r : refusals) {
    // substr stops at the end of the string, so the row with 65507 keeps its 1004 bytes and only
    // the stated length is larger.
    std::string datagram = r.full_size ? r.datagram.substr(0, r.full_size) : r.datagram;
    // The literal in the table lost its zero byte when it became a std::string, leaving 16 bytes.
    // It is rebuilt here with all 17, and the zero byte appears as "?" in the expected reason.
    if (r.full_size == 17) datagram = std::string("BPUSpc_autopatch\0", 17);
    EXPECT_FALSE(Answer(datagram, r.full_size)) << r.why;
    // Each call to Answer replaces `why_`, so it has to be compared before the next row runs.
    EXPECT_EQ(why_, r.why);
  }
}

// --- a running server -------------------------------------------------------------

class PatchServerTest : public testing::PublishTest {
 protected:
  // Only writes the files and leaves the server stopped, so that each test can choose its own
  // limits or run the command on the same root instead.
  void SetUp() override {
    PublishTest::SetUp();
    root_ = scratch_ + "/root";
    testing::WriteFile(root_ + "/vxm2_pc_autopatch.txt", "latestautopatcherversion=1.01\n");
    testing::WriteFile(root_ + "/big.zip", testing::Noise(300000, 5));
    testing::WriteFile(root_ + "/.vxpublish", "vxpublish server root\n");
    testing::WriteFile(scratch_ + "/secret.txt", "secret");
    fs::create_symlink(scratch_ + "/secret.txt", root_ + "/escape.txt");
  }
  // Port 0 lets the system pick a free port, so tests must ask `server_` for the real one
  // afterwards. Without `udp`, no version server is started and udp_port() stays 0.
  void Start(bool udp = true, const publish::HttpLimits& limits = {}) {
    publish::ServeOptions options;
    options.root = root_;
    options.http_limits = limits;
    options.http_port = 0;
    options.udp_port = udp ? std::optional<uint16_t>(0) : std::nullopt;
    options.log = [this](std::string_view line) {
      // The lock lets the server log from threads of its own while a test reads through Lines().
      // The view is copied into a string, so nothing depends on how long its text lives.
      std::lock_guard<std::mutex> lock(mu_);
      lines_.emplace_back(line);
    };
    std::string error;
    ASSERT_TRUE(server_.Start(options, &error)) << error;
  }
  // Returns a copy, so that a test can search the lines without holding the lock.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

  std::string root_;
  // Before the server, so that they outlive it: it logs until it has stopped.
  std::mutex mu_;
  std::vector<std::string> lines_;
  publish::PatchServer server_;
};

TEST_F(PatchServerTest, ServesTheRootAndNothingElse) {
  Start();
  httplib::Client client("127.0.0.1", server_.http_port());
  auto got = client.Get("/big.zip");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, testing::ReadFile(root_ + "/big.zip"));
  EXPECT_EQ(got->get_header_value("Content-Type"), "application/zip");
  got = client.Get("/vxm2_pc_autopatch.txt");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, "latestautopatcherversion=1.01\n");

  const uint16_t port = server_.http_port();
  struct Case {
    const char* request_line;
    int status;
  } cases[] = {
      {"GET /../secret.txt HTTP/1.1", 403},
      {"GET /%2e%2e/secret.txt HTTP/1.1", 403},
      {"GET //etc/passwd HTTP/1.1", 404},
      {"GET //vxm2_pc_autopatch.txt HTTP/1.1", 200},
      {"GET /.vxpublish HTTP/1.1", 403},
      {"GET /escape.txt HTTP/1.1", 404},  // a link that leads out of the root
      {"GET / HTTP/1.1", 403},            // no listings
      {"GET /missing.txt HTTP/1.1", 404},
  };
  // The requests go out byte for byte as written, so no client library can tidy up the dots or
  // double slashes before the server sees them.
  for (const Case& c : cases) {
    EXPECT_EQ(RawHttpStatus(port, std::string(c.request_line) +
                                      "\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"),
              c.status)
        << c.request_line;
  }

  EXPECT_EQ(AskUdp(server_.udp_port(), "BPUSpc_autopatch"), "BPSUlatestautopatcherversion=1.01\n");
  // A refused datagram gets no reply at all, so each of these checks waits out its full 200 ms.
  EXPECT_EQ(AskUdp(server_.udp_port(), "BPUS../x", 200), "");
  EXPECT_EQ(AskUdp(server_.udp_port(), "", 200), "");
  // 4 + 65503 = 65507 bytes, the largest datagram that can be sent.
  EXPECT_EQ(AskUdp(server_.udp_port(), "BPUS" + std::string(65503, 'k'), 200), "");
  // Still answering after all that.
  EXPECT_EQ(AskUdp(server_.udp_port(), "BPUSpc_autopatch"), "BPSUlatestautopatcherversion=1.01\n");

  // The lines are counted after Stop, and the count relies on no request being left to log by
  // then.
  server_.Stop();
  std::vector<std::string> lines = Lines();
  // 2 requests by the HTTP client, 8 raw ones and 5 datagrams make 15. Refused requests are logged
  // too, so a request added above changes this sum.
  EXPECT_EQ(lines.size(), 2u + std::size(cases) + 5u);  // one a request
  auto has = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has(" GET /../secret.txt 403"));
  EXPECT_TRUE(has(" pc_autopatch -> vxm2_pc_autopatch.txt (30 bytes)"));
  EXPECT_TRUE(has(" refused: key longer than 200 bytes"));
  EXPECT_TRUE(has(" refused: shorter than a request"));
}

TEST_F(PatchServerTest, RequestHeadsWithinLimits) {
  Start();
  const uint16_t port = server_.http_port();
  // Builds a request with `lines` extra headers besides Host and Connection, so 98 gives 100
  // header lines and 99 gives 101, one too many.
  auto head = [](int lines, size_t line_size) {
    std::string text = "GET /vxm2_pc_autopatch.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < lines; ++i) {
      text += "X-" + std::to_string(i) + ": " + std::string(line_size, 'v') + "\r\n";
    }
    return text + "Connection: close\r\n\r\n";
  };
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {head(98, 10), 200},  // 100 header lines in all
      {head(99, 10), 431},
      {head(1, 12000), 200},
      {head(1, 40000), 431},
      {head(300, 100), 431},
      {"HEAD /vxm2_pc_autopatch.txt HTTP/1.1\r\nConnection: close\r\n\r\n", 200},
      {"POST /vxm2_pc_autopatch.txt HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", 405},
      {"DELETE /vxm2_pc_autopatch.txt HTTP/1.1\r\n\r\n", 405},
      {"GET /vxm2_pc_autopatch.txt HTTP/1.0\r\n\r\n", 200},
  };
  for (const Case& c : cases) {
    // Only the first 60 characters are shown on failure, as some of these heads run to tens of
    // thousands.
    EXPECT_EQ(RawHttpStatus(port, c.request), c.status) << c.request.substr(0, 60);
  }
}

TEST_F(PatchServerTest, ConnectionLimitsAndTheHeadDeadline) {
  publish::HttpLimits limits;
  limits.per_address = 2;
  limits.connections = 8;
  limits.head_seconds = 1;
  Start(/*udp=*/false, limits);
  const uint16_t port = server_.http_port();
  // Whether the server has closed a connection within `ms`.
  auto closed_within = [](int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    return poll(&p, 1, ms) == 1 && recv(fd, &byte, 1, 0) <= 0;
  };
  // Two from one address stay; a third is turned away; others still come in.
  int first = testing::ConnectFrom("127.0.0.5", port),
      second = testing::ConnectFrom("127.0.0.5", port);
  int third = testing::ConnectFrom("127.0.0.5", port);
  // Looked at at once: a loaded machine may take the second-long head deadline
  // to come this far.
  EXPECT_FALSE(closed_within(first, 0));
  EXPECT_FALSE(closed_within(second, 0));
  EXPECT_TRUE(closed_within(
      third, static_cast<int>(testing::Guard(std::chrono::milliseconds(2000)).count())));
  EXPECT_EQ(RawHttpStatus(port, "GET /vxm2_pc_autopatch.txt HTTP/1.1\r\n\r\n", "127.0.0.6"), 200);

  // A head that keeps coming a line at a time is cut off at the deadline.
  ASSERT_TRUE(testing::SendAll(first, "GET /big.zip HTTP/1.1\r\n"));
  const auto start = std::chrono::steady_clock::now();
  const bool cut = testing::WaitUntil(
      [&] {
        testing::SendAll(first, "X-Slow: 1\r\n");
        return closed_within(first, 100);
      },
      std::chrono::seconds(5), std::chrono::milliseconds(0));
  EXPECT_TRUE(cut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, testing::Guard(std::chrono::seconds(4)));
  EXPECT_TRUE(closed_within(
      second, static_cast<int>(testing::Guard(std::chrono::milliseconds(3000)).count())));
  for (int fd : {first, second, third}) close(fd);

  // No more than 8 at once in all.
  std::vector<int> many;
  for (int i = 0; i < 12; ++i)
    many.push_back(testing::ConnectFrom("127.0.1." + std::to_string(i + 1), port));
  int open = 0;
  for (int fd : many) open += closed_within(fd, 300) ? 0 : 1;
  EXPECT_LE(open, 8);
  EXPECT_GE(open, 1);
  for (int fd : many) close(fd);

  server_.Stop();
  std::vector<std::string> lines = Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find(" - /big.zip closed: request head not complete within 1 s") != std::string::npos;
  }));
}

TEST_F(PatchServerTest, ManyClientsAtOnce) {
  Start();
  const std::string big = testing::ReadFile(root_ + "/big.zip");
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 16; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", server_.http_port());
      for (int i = 0; i < 5; ++i) {
        auto got = client.Get(i % 2 ? "/big.zip" : "/vxm2_pc_autopatch.txt");
        // 30 is the length of the info file's text; the version answer below adds "BPSU" and comes
        // to 34.
        if (got && got->status == 200 && (i % 2 ? got->body == big : got->body.size() == 30)) {
          ++good;
        }
        if (AskUdp(server_.udp_port(), "BPUSpc_autopatch").size() == 34) ++good;
      }
      (void)c;
    });
  }
  for (auto& t : clients) t.join();
  // 16 clients make 5 rounds of one HTTP request and one version query each, 160 good answers in
  // all.
  EXPECT_EQ(good.load(), 16 * 10);
}

TEST_F(PatchServerTest, StartAndStop) {
  Start(/*udp=*/false);
  EXPECT_EQ(server_.udp_port(), 0);
  const uint16_t port = server_.http_port();
  server_.Stop();
  // A second Stop must do no harm.
  server_.Stop();
  EXPECT_EQ(RawHttpStatus(port, "GET / HTTP/1.1\r\n\r\n"), -1);  // nothing listens

  publish::PatchServer other;
  publish::ServeOptions options;
  std::string error;
  options.root = scratch_ + "/none";
  EXPECT_FALSE(other.Start(options, &error));
  EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;

  options.root = root_;
  options.http_port = 0;
  options.udp_port = 0;
  options.address = "localhost";  // the version server binds IPv4 addresses only
  // The same object is started again after a failed Start, which must leave it fit for another try
  // with a fresh error.
  EXPECT_FALSE(other.Start(options, &error));
  EXPECT_NE(error.find("not an IPv4 address"), std::string::npos) << error;
}

TEST_F(PatchServerTest, ServesAReleaseThatReplacedTheRoot) {
  Start();
  // The folder is swapped while the server runs. Both the HTTP and the version server must look
  // the root up by its path for each request, since a folder held open from the start would still
  // give 1.01.
  fs::rename(root_, scratch_ + "/old");
  testing::WriteFile(root_ + "/vxm2_pc_autopatch.txt", "latestautopatcherversion=1.02\n");
  httplib::Client client("127.0.0.1", server_.http_port());
  auto got = client.Get("/vxm2_pc_autopatch.txt");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, "latestautopatcherversion=1.02\n");
  EXPECT_EQ(AskUdp(server_.udp_port(), "BPUSpc_autopatch"), "BPSUlatestautopatcherversion=1.02\n");
}

// --- the command --------------------------------------------------------------------

TEST_F(PatchServerTest, CommandPrintsItsPortsAndStopsOnSignals) {
  for (int signal : {SIGINT, SIGTERM}) {
    testing::Child child =
        testing::Spawn({VXPUBLISH_EXE, "serve", root_, "--http-port", "0", "--udp-port", "0"});
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(testing::ReadLine(child.out), "serving " + root_);
    std::string http = testing::ReadLine(child.out), udp = testing::ReadLine(child.out);
    ASSERT_EQ(http.rfind("http 127.0.0.1:", 0), 0u) << http;
    ASSERT_EQ(udp.rfind("udp 127.0.0.1:", 0), 0u) << udp;
    uint16_t http_port = static_cast<uint16_t>(std::stoi(http.substr(15)));
    uint16_t udp_port = static_cast<uint16_t>(std::stoi(udp.substr(14)));

    httplib::Client client("127.0.0.1", http_port);
    auto got = client.Get("/vxm2_pc_autopatch.txt");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(AskUdp(udp_port, "BPUSpc_autopatch").substr(0, 4), "BPSU");
    // The HTTP line is written when the answer has gone out, which may be
    // after the datagram was answered: the two lines come in either order.
    const std::string logged = testing::ReadLine(child.out) + "\n" + testing::ReadLine(child.out);
    EXPECT_NE(logged.find("GET /vxm2_pc_autopatch.txt 200"), std::string::npos) << logged;
    EXPECT_NE(logged.find("pc_autopatch -> vxm2_pc_autopatch.txt"), std::string::npos) << logged;

    kill(child.pid, signal);
    EXPECT_EQ(testing::ReadLine(child.out),
              signal == SIGINT ? "stopped on SIGINT" : "stopped on SIGTERM");
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    fclose(child.out);
  }
}

TEST_F(PatchServerTest, CommandRefusesWhatItCannotDo) {
  // Status 2 stands for a wrong command line, here a missing folder argument or a port above
  // 65535; status 1 is for a well-formed command that fails.
  EXPECT_EQ(testing::Shell(std::string(VXPUBLISH_EXE) + " serve 2>/dev/null"), 2);
  EXPECT_EQ(testing::Shell(std::string(VXPUBLISH_EXE) + " serve '" + root_ +
                           "' --http-port 70000 2>/dev/null"),
            2);
  EXPECT_EQ(testing::Shell(std::string(VXPUBLISH_EXE) + " serve '" + scratch_ +
                           "/none' --http-port 0 --udp-port 0 2>/dev/null"),
            1);
  testing::WriteFile(pub_ + "/bad.toml", "[updater]\nprogram = 1\n");
  EXPECT_EQ(testing::Shell(std::string(VXPUBLISH_EXE) + " release '" + pub_ + "/bad.toml' '" +
                           scratch_ + "/out' 2>'" + scratch_ + "/err'"),
            1);
  EXPECT_NE(
      testing::ReadFile(scratch_ + "/err").find("bad.toml:2: updater.program: must be a text"),
      std::string::npos);
  // The bad settings must be refused before anything is written, so not even an empty output
  // folder is left.
  EXPECT_FALSE(fs::exists(scratch_ + "/out"));
}

}  // namespace
}  // namespace vx
