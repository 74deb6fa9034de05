// The version server on its own ("serve --no-http"), as it runs beside a web
// server: replicas answer alike, a root switched to a new release is answered
// from at once without a query going unanswered, and SIGHUP reloads nothing
// but says what the root leads to.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "tests/publish/publish_fixture.h"
#include "tests/publish/server_fixture.h"

#if defined(VXPUBLISH_EXE)

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::AskUdp;

class VersionServerTest : public testing::PublishTest {
 protected:
  // A release folder whose updater information names `version`.
  std::string MakeRelease(const std::string& name, const std::string& version) {
    const std::string folder = scratch_ + "/releases/" + name;
    testing::WriteFile(folder + "/vxm2_pc_autopatch.txt",
                       "latestautopatcherversion=" + version + "\n");
    testing::WriteFile(folder + "/vxm2_pcx1_english.txt", "version1.10.1115=1.11.1200\n");
    return folder;
  }

  // `vxpublish serve <root> --no-http --udp-port 0`; the UDP port, or 0 when
  // it did not print the lines it should.
  uint16_t StartAlone(testing::Child* child, const std::string& root) {
    *child = testing::Spawn({VXPUBLISH_EXE, "serve", root, "--no-http", "--udp-port", "0"});
    running_.push_back(child->pid);
    if (child->pid <= 0 || testing::ReadLine(child->out) != "serving " + root) return 0;
    const std::string udp = testing::ReadLine(child->out);
    if (udp.rfind("udp 127.0.0.1:", 0) != 0) return 0;
    return static_cast<uint16_t>(std::stoi(udp.substr(14)));
  }

  int Stop(testing::Child& child) {
    kill(child.pid, SIGTERM);
    const int status = testing::WaitForExit(child.pid, std::chrono::seconds(30));
    fclose(child.out);
    std::erase(running_, child.pid);
    return status;
  }
  // A server that a failed test left running.
  void TearDown() override {
    for (pid_t pid : running_) testing::WaitForExit(pid, std::chrono::milliseconds(0));
    PublishTest::TearDown();
  }

  std::vector<pid_t> running_;
};

TEST_F(VersionServerTest, ReplicasOnOneRootGiveTheSameAnswers) {
  const std::string root = MakeRelease("r1", "1.01");
  testing::Child first, second;
  const uint16_t a = StartAlone(&first, root), b = StartAlone(&second, root);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  // A record that is not there is answered by neither: wait only briefly.
  for (const auto& [datagram, wait] : std::vector<std::pair<std::string, int>>{
           {"BPUSpc_autopatch", 2000}, {"BPUSPCX1_English", 2000}, {"BPUSpcx2_german", 200}}) {
    EXPECT_EQ(AskUdp(a, datagram, wait), AskUdp(b, datagram, wait)) << datagram;
  }
  EXPECT_EQ(AskUdp(a, "BPUSpcx1_english"), "BPSUversion1.10.1115=1.11.1200\n");
  EXPECT_EQ(AskUdp(a, "BPUSpcx2_german", 200), "");
  // The request lines say what was answered; no HTTP server was started.
  const std::string logged = testing::ReadLine(first.out);
  EXPECT_NE(logged.find("pc_autopatch -> vxm2_pc_autopatch.txt"), std::string::npos) << logged;
  for (testing::Child* child : {&first, &second}) {
    const int status = Stop(*child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

TEST_F(VersionServerTest, ARootSwitchedToANewReleaseDropsNoQuery) {
  MakeRelease("r1", "1.01");
  MakeRelease("r2", "1.02");
  const std::string root = scratch_ + "/current";
  fs::create_symlink("releases/r1", root);
  testing::Child child;
  const uint16_t port = StartAlone(&child, root);
  ASSERT_NE(port, 0);

  // Queries one after another while the link is switched back and forth, as
  // the hosting guide switches a mirror: a new link renamed over the old one.
  std::atomic<bool> done{false};
  std::atomic<int> asked{0};
  std::set<std::string> answers;
  std::thread client([&] {
    while (!done) {
      answers.insert(AskUdp(port, "BPUSpc_autopatch"));
      ++asked;
    }
  });
  for (int i = 0; i < 40; ++i) {
    fs::create_symlink(i % 2 ? "releases/r1" : "releases/r2", scratch_ + "/next");
    fs::rename(scratch_ + "/next", root);
    const int before = asked;
    while (asked < before + 3) std::this_thread::yield();
  }
  done = true;
  client.join();
  EXPECT_EQ(answers, (std::set<std::string>{"BPSUlatestautopatcherversion=1.01\n",
                                            "BPSUlatestautopatcherversion=1.02\n"}));

  // SIGHUP does not stop it: it says where the root leads now.
  kill(child.pid, SIGHUP);
  std::string line;
  while ((line = testing::ReadLine(child.out)).rfind("reload: ", 0) != 0) {
    ASSERT_FALSE(line.empty()) << "no reload line";
  }
  EXPECT_EQ(line, "reload: serving " + root + ", which leads to " +
                      fs::canonical(scratch_ + "/releases/r1").string());
  EXPECT_EQ(AskUdp(port, "BPUSpc_autopatch"), "BPSUlatestautopatcherversion=1.01\n");
  const int status = Stop(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace vx

#endif
