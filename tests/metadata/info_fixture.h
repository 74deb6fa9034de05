// The fixture of the information readers' tests: a patch web server on
// loopback serving a folder, a version server that is either silent (its port
// closed, and the callers' polls made quick) or answers from a table, fake
// version blocks, and debug mode on.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "metadata/update_info.h"
#include "network/version_query.h"
#include "platform/system.h"
#include "records/session_flags.h"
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
    www_ = scratch_ + "/www";
    std::filesystem::create_directories(www_);
    http_ = std::make_unique<TestHttpServer>(www_);
    env_.SetEnv("VXUPDATE_PATCH_HOST", http_->host());
    env_.SetEnv("VXUPDATE_VERSION_PORT", std::to_string(UnusedUdpPort()));
    quick_.emplace();
    g_session.DebugMode = true;
    ResetUpdateInfo();
    ResetVersionReplies();
  }
  void TearDown() override {
    quick_.reset();
    udp_.reset();
    http_.reset();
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
    env_.SetEnv("VXUPDATE_VERSION_PORT", std::to_string(udp_->port()));
    quick_.reset();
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
  std::optional<QuickPolls> quick_;  // installed while the version server is silent
};

}  // namespace vx::testing
