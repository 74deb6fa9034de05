// The README's hosting guide, as written in tools/publish/hosting/: Debian's
// nginx serves a release root, vsftpd an FTP mirror that lags one release
// behind, "vxpublish serve --no-http" is the version server, and a release is
// put in place with switch-release.sh while they run. A player's whole
// update session goes through them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "platform/system.h"
#include "tests/publish/publish_fixture.h"
#include "tests/support/time_scale.h"
#include "tests/updater/program_run.h"
#include "tools/publish/signing.h"

#if defined(VXM2STUB_EXE) && defined(VXPUBLISH_EXE) && defined(VX_ENGINE_LIB)

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Taken from the source folder, so the tests run the guide's own files and a change to one of them
// is tested as it stands.
const std::string kHosting = std::string(VX_SOURCE_DIR) + "/tools/publish/hosting";
const std::vector<std::pair<std::string, std::string>> kVersions = {
    {"1.10", "1115"}, {"1.11", "1200"}, {"1.13", "1300"}, {"1.14", "1400"}};

// A TCP port on 127.0.0.1 that nothing listens on at the moment of asking.
uint16_t FreePort() {
  // Close-on-exec keeps the descriptor from being inherited by the servers and programs the test
  // starts.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Stays 0 when binding or reading the address fails, so 0 means that no port was found.
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Makes a real connection and drops it at once, so true means that a server is listening there,
// not just that its process has started.
bool Accepts(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // Goes on behind the inserted text, so a replacement that contains `from` is not replaced again:
  // "a" to "aa" in "a" gives "aa" and stops. `from` must not be empty, as an empty string is found
  // at each position.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Dirs 0755, files 0644: the FTP server reads the mirror as its own user.
void OpenToAll(const fs::path& top) {
  // The iterator below visits what is inside the folder but not the folder itself, so its own mode
  // is set here.
  fs::permissions(top, fs::perms(0755));
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    // fs::permissions() follows a link and would change the target, which is handled under its own
    // path if it lies in this tree.
    if (entry.is_symlink()) continue;
    fs::permissions(entry.path(), fs::perms(entry.is_directory() ? 0755 : 0644));
  }
}

// Sets up the guide's servers on loopback. A test makes the signing key, builds releases with
// Publish(), makes one current with Switch() and only then starts the servers. Each base folder is
// a mirror of its own, so two of them can hold different releases at the same time.
class HostingTest : public testing::PublishTest {
 protected:
  void SetUp() override {
    PublishTest::SetUp();
    if (!fs::exists("/usr/sbin/nginx") || !fs::exists("/usr/sbin/vsftpd")) {
      GTEST_FAIL() << "nginx and vsftpd come from scripts/packages.txt";
    }
    // Servers that run as another user need search permission on each folder above the files, and
    // this one is above both mirrors.
    fs::permissions(scratch_, fs::perms(0755));
    for (const auto& [release, build] : kVersions) trees_.push_back(MakeTree(release, build));
  }

  // Builds the release of the first `versions` trees into releases/<name> of
  // each base given.
  void Publish(const std::string& name, size_t versions, const std::string& sites,
               const std::vector<std::string>& bases) {
    testing::WriteFile(pub_ + "/bin/vxupdate", testing::ReadFile(VXUPDATE_EXE));
    testing::WriteFile(pub_ + "/bin/vxm2stub", testing::ReadFile(VXM2STUB_EXE));
    testing::WriteFile(pub_ + "/bin/Patchw32.dll", testing::ReadFile(VX_ENGINE_LIB));
    // `sites` is a finished TOML list, brackets included. Each release here is signed, so
    // signing.key must exist in pub_ before the call.
    const std::string text =
        "sites = " + sites + "\nsigning_key = \"signing.key\"\n" + UpdaterSection() +
        GameSection(std::vector<std::string>(trees_.begin(), trees_.begin() + versions));
    // Built once and then copied to each base, so that mirrors given the same release hold
    // identical files, signatures included.
    const std::string built = scratch_ + "/built-" + name;
    std::string error;
    ASSERT_TRUE(Release(text, built, &error)) << error;
    for (const std::string& base : bases) {
      fs::create_directories(base + "/releases");
      fs::copy(built, base + "/releases/" + name, fs::copy_options::recursive);
      OpenToAll(base);
    }
  }

  int Switch(const std::string& base, const std::string& name) {
    // Returns the script's exit status. `name` goes into the command without quotes, so it has to
    // be a plain word.
    return testing::Shell("sh '" + kHosting + "/switch-release.sh' '" + base + "' " + name +
                          " >/dev/null");
  }

  // nginx with the guide's site on 127.0.0.1:`port`, in a folder of its own.
  std::unique_ptr<testing::ProgramRun> StartNginx(const std::string& base, uint16_t port) {
    const std::string dir = scratch_ + "/nginx";
    fs::create_directories(dir + "/tmp");
    std::string site = testing::ReadFile(kHosting + "/nginx-vexmoor2.conf");
    // Drops the IPv6 listener, which would otherwise still claim port 80. The next replacement
    // does not touch that line, since "listen 80;" does not occur in it.
    site = Replace(site, "    listen [::]:80;\n", "");
    site = Replace(site, "listen 80;", "listen 127.0.0.1:" + std::to_string(port) + ";");
    testing::WriteFile(dir + "/site.conf", Replace(site, "/srv/vexmoor2", base));
    // Foreground and a single process, so that the process started here is the server itself and
    // ends with its ProgramRun. The paths for the pid, logs and temporary files keep nginx out of
    // the system's folders.
    std::string main_conf = "daemon off;\nmaster_process off;\npid " + dir +
                            "/nginx.pid;\nerror_log " + dir +
                            "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
                            "  include /etc/nginx/mime.types;\n"
                            "  default_type application/octet-stream;\n"
                            "  access_log " +
                            dir + "/access.log;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
      main_conf += std::string("  ") + temp + "_temp_path " + dir + "/tmp/" + temp + ";\n";
    }
    // The site file holds a server block, which nginx accepts only inside http, so it is included
    // before the closing brace.
    testing::WriteFile(dir + "/nginx.conf", main_conf + "  include " + dir + "/site.conf;\n}\n");
    return std::make_unique<testing::ProgramRun>(
        "/usr/sbin/nginx",
        std::vector<std::string>{"nginx", "-p", dir + "/", "-c", dir + "/nginx.conf", "-e",
                                 dir + "/error.log"},
        std::map<std::string, std::string>{}, dir, dir + "/run");
  }

  // vsftpd with the guide's configuration, and what a test needs on top:
  // loopback, ports of its own, the foreground, logs in the scratch folder.
  std::unique_ptr<testing::ProgramRun> StartVsftpd(const std::string& base, uint16_t port,
                                                   uint16_t passive) {
    const std::string dir = scratch_ + "/vsftpd";
    // vsftpd wants an empty folder that the FTP user cannot write to for its secure chroot, hence
    // one with nothing in it and mode 0755.
    fs::create_directories(dir + "/empty");
    fs::permissions(dir + "/empty", fs::perms(0755));
    // The extra settings are appended directly, so the guide's file has to end with a line break
    // or the first one would join its last line. The passive range spans up to 41 ports and is cut
    // at the highest port number: starting from 65530 it ends at 65535.
    const std::string conf =
        Replace(testing::ReadFile(kHosting + "/vsftpd.conf"), "/srv/vexmoor2", base) +
        "listen_address=127.0.0.1\nlisten_port=" + std::to_string(port) +
        "\npasv_address=127.0.0.1\npasv_min_port=" + std::to_string(passive) +
        "\npasv_max_port=" + std::to_string(std::min(passive + 40, 65535)) +
        "\nbackground=NO\nsecure_chroot_dir=" + dir + "/empty\nvsftpd_log_file=" + dir +
        "/transfers.log\n";
    testing::WriteFile(dir + "/vsftpd.conf", conf);
    return std::make_unique<testing::ProgramRun>(
        "/usr/sbin/vsftpd", std::vector<std::string>{"vsftpd", dir + "/vsftpd.conf"},
        std::map<std::string, std::string>{}, dir, dir + "/run");
  }

  std::vector<std::string> trees_;
};

TEST_F(HostingTest, AWholeSessionThroughNginxVsftpdAndTheVersionServerAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "vsftpd starts as root, as its guide runs it";
  std::string player_key, error;
  ASSERT_TRUE(publish::GenerateKeyPair(pub_ + "/signing.key", pub_ + "/signing.key.pub",
                                       &player_key, &error))
      << error;
  // Asked for before the release is built, because the addresses of both mirrors go into its sites
  // line. `passive` is only the first port of vsftpd's passive range.
  const uint16_t http_port = FreePort(), ftp_port = FreePort(), passive = FreePort();
  const std::string sites = "[\"ftp://127.0.0.1:" + std::to_string(ftp_port) +
                            "/\", \"http://127.0.0.1:" + std::to_string(http_port) + "/\"]";
  const std::string web = scratch_ + "/web/vexmoor2", ftp = scratch_ + "/ftp/vexmoor2";
  // Release A (three versions) reaches both mirrors; release B (four) only
  // the web server, while everything runs.
  Publish("A", 3, sites, {web, ftp});
  // Both bases need a current release before the servers start: the version server is given web's
  // "current" as its root.
  ASSERT_EQ(Switch(web, "A"), 0);
  ASSERT_EQ(Switch(ftp, "A"), 0);

  auto nginx = StartNginx(web, http_port);
  auto vsftpd = StartVsftpd(ftp, ftp_port, passive);
  testing::ProgramRun version_server(
      VXPUBLISH_EXE, {"vxpublish", "serve", web + "/current", "--no-http", "--udp-port", "0"}, {},
      scratch_, scratch_ + "/version-server");
  std::string udp_port;
  const std::regex udp(R"(udp 127\.0\.0\.1:(\d+))");
  // Waits until all three servers are up. The result is not used; the assertions after it test
  // each server separately, so a failure names the one that is missing and shows its log.
  testing::WaitUntil(
      [&] {
        std::smatch m;
        const std::string out = version_server.Output();
        if (std::regex_search(out, m, udp)) udp_port = m[1].str();
        return !udp_port.empty() && Accepts(http_port) && Accepts(ftp_port);
      },
      10s, 20ms);
  ASSERT_TRUE(Accepts(http_port)) << testing::ReadFile(scratch_ + "/nginx/error.log");
  ASSERT_TRUE(Accepts(ftp_port)) << vsftpd->Errors() << vsftpd->Output();
  ASSERT_FALSE(udp_port.empty()) << version_server.Errors();

  // The servers keep running and the FTP base is left out, so from here the web server has four
  // versions and the FTP mirror still has three.
  Publish("B", 4, sites, {web});
  ASSERT_EQ(Switch(web, "B"), 0);

  // The caching headers of the guide: names that stay from release to
  // release are asked again, patch archives and their signatures kept.
  httplib::Client client("127.0.0.1", http_port);
  // The step from 1.13 to 1.14 is in release B alone. Its status 200 below therefore also proves
  // that nginx follows the switch without a restart.
  const std::string archive = "vxm2_pcx1_english_from1131300_to1141400.zip";
  for (const auto& [path, status, cache] : std::vector<std::tuple<std::string, int, std::string>>{
           {"/vxm2_pcx1_english.txt", 200, "no-cache"},
           {"/vxm2_pcx1_english.txt.sig", 200, "no-cache"},
           {"/vxupdate.ne_", 200, "no-cache"},
           {"/" + archive, 200, "public, max-age=31536000, immutable"},
           {"/" + archive + ".sig", 200, "public, max-age=31536000, immutable"},
           {"/.vxpublish", 404, ""},
           {"/", 403, "no-cache"}}) {
    // HEAD is enough, as only the status and the headers are compared.
    auto got = client.Head(path);
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(got->status, status) << path;
    EXPECT_EQ(got->get_header_value("Cache-Control"), cache) << path;
  }

  // A player at the oldest version.
  fs::copy(trees_[0], root_, fs::copy_options::recursive);
  fs::create_directories(root_ + "/utils");
  fs::copy_file(VXUPDATE_EXE, root_ + "/vxupdate.exe");
  fs::copy_file(VXM2STUB_EXE, root_ + "/utils/vxm2stub.exe");
  fs::copy_file(VX_ENGINE_LIB, root_ + "/Patchw32.dll");
  std::string path;
  platform::Sys().GetEnv("PATH", &path);
  // Gets an environment of its own with the hives, locks and folders in the scratch folder. Web
  // and version server are both given by port, and the player's key is the public half of the one
  // that signed the releases.
  testing::ProgramRun player(root_ + "/vxupdate.exe",
                             {"./vxupdate.exe", "--update", "--json", "--ctrl"},
                             {{"PATH", path},
                              {"HOME", scratch_},
                              {"XDG_DATA_HOME", scratch_ + "/share"},
                              {"XDG_CONFIG_HOME", scratch_ + "/config"},
                              {"XDG_DOCUMENTS_DIR", scratch_ + "/Documents"},
                              {"VXUPDATE_MACHINE_HIVE", scratch_ + "/machine.sqlite"},
                              {"VXUPDATE_USER_HIVE", scratch_ + "/user.sqlite"},
                              {"VXUPDATE_LOCK_DIR", scratch_ + "/locks"},
                              {"VXUPDATE_FRONTEND", "console"},
                              {"VXUPDATE_PATCH_HOST", "127.0.0.1:" + std::to_string(http_port)},
                              {"VXUPDATE_VERSION_PORT", udp_port},
                              {"VXUPDATE_PUBLISHER_KEY", player_key}},
                             root_, scratch_ + "/player");
  ASSERT_EQ(player.Wait(), 0) << player.Output() << player.Errors();
  // Equality with the newest tree means that the player went past the state of the lagging mirror
  // and received release B's last step.
  for (const auto& [name, contents] : testing::TreeContents(trees_.back())) {
    EXPECT_EQ(testing::ReadFile(root_ + "/" + name), contents) << name;
  }
  const std::string events = player.Output();
  EXPECT_NE(events.find("\"result\":\"complete\""), std::string::npos) << events;
  EXPECT_NE(events.find("Signature verified: " + archive), std::string::npos) << events;

  // The version server answered the game's query, from release B.
  EXPECT_NE(version_server.Output().find("pcx1_english -> vxm2_pcx1_english.txt"),
            std::string::npos)
      << version_server.Output();
  // The last archive is on the web server alone; the lagging mirror had the
  // others (it is listed first, and both sites are as close).
  const std::string served = testing::ReadFile(scratch_ + "/nginx/access.log");
  // Needs a logged GET answered with 200, so the HEAD request made above cannot satisfy it. The
  // "/+" accepts one or more slashes in front of the name.
  EXPECT_TRUE(std::regex_search(served, std::regex("\"GET /+" + archive + " HTTP/1\\.1\" 200")))
      << served;
  // At least one completed FTP transfer, which shows that the mirror listed first was really used.
  EXPECT_NE(testing::ReadFile(scratch_ + "/vsftpd/transfers.log").find("OK DOWNLOAD"),
            std::string::npos)
      << testing::ReadFile(scratch_ + "/vsftpd/transfers.log");
}

TEST_F(HostingTest, TheVersionServerUnitIsValid) {
  // systemd's own checker, on the unit with this build's program in it.
  const std::string unit = Replace(testing::ReadFile(kHosting + "/vxpublish-version.service"),
                                   "/usr/bin/vxpublish", VXPUBLISH_EXE);
  testing::WriteFile(scratch_ + "/vxpublish-version.service", unit);
  EXPECT_EQ(testing::Shell("systemd-analyze verify '" + scratch_ +
                           "/vxpublish-version.service' 2>'" + scratch_ + "/err'"),
            0)
      << testing::ReadFile(scratch_ + "/err");
  // Asks for a release that does not exist in a base without releases. The script must fail with 1
  // and, as the next check shows, must not leave a "current" behind.
  EXPECT_EQ(testing::Shell("sh '" + kHosting + "/switch-release.sh' '" + scratch_ +
                           "' nothing 2>/dev/null"),
            1);
  EXPECT_FALSE(fs::exists(scratch_ + "/current"));
}

}  // namespace
}  // namespace vx

#endif
