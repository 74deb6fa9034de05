// The fixture of the information readers' tests: a patch web server on
// loopback serving a folder, a version server that is either silent (its port
// closed, and the callers' polls made quick) or answers from a table, fake
// version blocks, and debug mode on.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "metadata/update_info.h"
#include "network/version_query.h"
#include "platform/system.h"
#include "session/session_flags.h"
#include "tests/support/fake_versions.h"
#include "tests/support/forwarding_system.h"
#include "tests/support/net_http_server.h"
#include "tests/support/net_udp_responder.h"
#include "tests/support/updater_test.h"

namespace vx::testing {

// The callers' 100 ms polls, made 1 ms, for a version server that never answers.
class QuickPolls : public ForwardingSystem {
 public:
  void Sleep(uint32_t ms) override { real_.Sleep(ms >= 100 ? 1 : ms); }
};

class InfoReaderTest : public UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    MakeGameFolder();
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    www_ = scratch_ + "/www";
    std::filesystem::create_directories(www_);
    http_ = std::make_unique<TestHttpServer>(www_);
    setenv("VXUPDATE_PATCH_HOST", http_->host().c_str(), 1);
    setenv("VXUPDATE_VERSION_PORT", std::to_string(UnusedUdpPort()).c_str(), 1);
    platform::ReplaceVersions(&versions_);
    platform::ReplaceSys(&quick_);
    g_session.DebugMode = true;
    ResetUpdateInfo();
    ResetVersionReplies();
  }
  void TearDown() override {
    platform::ReplaceSys(nullptr);
    platform::ReplaceVersions(nullptr);
    udp_.reset();
    http_.reset();
    unsetenv("VXUPDATE_PATCH_HOST");
    unsetenv("VXUPDATE_VERSION_PORT");
    ResetUpdateInfo();
    UpdaterTest::TearDown();
  }

  // A file of the patch web server.
  void Publish(const std::string& name, const std::string& contents) {
    std::ofstream(www_ + "/" + name, std::ios::binary) << contents;
  }

  // The version server answers "BPUS" + key with "BPSU" + replies[key] and
  // leaves other keys unanswered; the polls take their real time again.
  void AnswerVersionQueries(std::map<std::string, std::string> replies) {
    udp_ = std::make_unique<UdpResponder>([replies](const std::string& request) {
      std::vector<UdpResponder::Answer> answers;
      auto found = replies.find(request.substr(4));
      if (request.rfind("BPUS", 0) == 0 && found != replies.end()) {
        answers.push_back({UdpResponder::From::kServer, "BPSU" + found->second});
      }
      return answers;
    });
    setenv("VXUPDATE_VERSION_PORT", std::to_string(udp_->port()).c_str(), 1);
    platform::ReplaceSys(nullptr);
  }

  // The paths the web server was asked for, in order.
  std::vector<std::string> Fetched() const {
    std::vector<std::string> paths;
    for (const auto& request : http_->requests()) paths.push_back(request.path);
    return paths;
  }

  std::string www_;
  std::unique_ptr<TestHttpServer> http_;
  std::unique_ptr<UdpResponder> udp_;
  FakeVersions versions_;
  QuickPolls quick_;
};

}  // namespace vx::testing
