// A release made by the toolkit and served on loopback by its patch server,
// with the game folder set up as the update session leaves it for the patch
// steps: "temp" made, the language in the registry, the install folder known.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "records/session_flags.h"
#include "records/signed_text.h"
#include "tests/publish/publish_fixture.h"
#include "tests/support/text_signer.h"
#include "tools/publish/server.h"
#include "tools/publish/signing.h"

namespace vx::testing {

// The version server's 30 polls of 100 ms pass at once.
class QuickSleeps : public ForwardingSystem {
 public:
  void Sleep(uint32_t ms) override { real_.Sleep(ms >= 100 ? 1 : ms); }
};

class ServedReleaseTest : public PublishTest {
 protected:
  void SetUp() override {
    PublishTest::SetUp();
    server_root_ = scratch_ + "/root";
    std::filesystem::create_directories(server_root_);
    publish::ServeOptions options;
    options.root = server_root_;
    options.http_port = 0;
    options.udp_port = 0;
    options.log = [this](std::string_view line) {
      std::lock_guard<std::mutex> lock(mu_);
      server_log_.emplace_back(line);
    };
    std::string error;
    ASSERT_TRUE(server_.Start(options, &error)) << error;
    host_ = "127.0.0.1:" + std::to_string(server_.http_port());
    env_.SetEnv("VXUPDATE_PATCH_HOST", host_);
    env_.SetEnv("VXUPDATE_VERSION_PORT", std::to_string(server_.udp_port()));
    g_session.DebugMode = true;
    g_install.InstallFolder = WithTrailingBackslash(root_);
    std::filesystem::create_directories(root_ + "/temp");
    ASSERT_TRUE(WriteRegistryNumber(g_install.GameRegistryKey, "Language", 0));
  }
  void TearDown() override {
    server_.Stop();
    PublishTest::TearDown();
  }

  // Releases the description (after a "sites" line naming the server) into
  // the served root.
  void Publish(const std::string& body) {
    std::string error;
    ASSERT_TRUE(Release("sites = [\"http://" + host_ + "/\"]\n" + body, server_root_, &error))
        << error;
  }

  // A new key pair; returns the line that makes a release signed with it.
  std::string SigningLine() {
    std::string error;
    EXPECT_TRUE(publish::GenerateKeyPair(pub_ + "/signing.key", pub_ + "/signing.pub", &public_key_,
                                         &error))
        << error;
    return "signing_key = \"signing.key\"\n";
  }
  // The player's side: the publisher's key in the settings.
  void TrustPublisher() { env_.SetEnv("VXUPDATE_PUBLISHER_KEY", public_key_); }

  std::string Served(const std::string& name) const { return server_root_ + "/" + name; }

  // Signs a served text of a signed release again after a test edited it, as
  // a publisher whose key signed the edit would; an unsigned text stays as it is.
  void Resign(const std::string& name) {
    const std::string text = ReadFile(Served(name));
    if (WithoutSignatureLine(text).size() == text.size()) return;
    TextSigner signer(pub_ + "/signing.key");
    WriteFile(Served(name), signer.Resign(name, text));
  }

  std::vector<std::string> ServerLog() {
    std::lock_guard<std::mutex> lock(mu_);
    return server_log_;
  }
  void ClearServerLog() {
    std::lock_guard<std::mutex> lock(mu_);
    server_log_.clear();
  }
  bool Requested(const std::string& fragment) {
    for (const std::string& line : ServerLog()) {
      if (line.find(fragment) != std::string::npos) return true;
    }
    return false;
  }

  // The files of "temp", which every step should leave empty.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_ + "/temp")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::string server_root_, host_, public_key_;
  publish::PatchServer server_;
  QuickSleeps quick_;

 private:
  std::mutex mu_;
  std::vector<std::string> server_log_;
};

}  // namespace vx::testing
