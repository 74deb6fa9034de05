// A hostile patch server against the updater, attack by attack, each run
// with the publisher's key set and without it: the server edits, swaps and
// replays what a signed release published, and mirrors send too much or
// trickle. With the key every attack fails, saying why; without it the
// updater does as it always did (the attacks that worked then still do).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "content/optional_content.h"
#include "metadata/info_text.h"
#include "metadata/signed_texts.h"
#include "metadata/update_info.h"
#include "patching/game_patch.h"
#include "patching/self_update.h"
#include "records/checksum_text.h"
#include "records/registry_layer.h"
#include "tests/patching/served_release.h"
#include "tests/support/net_http_server.h"
#include "tests/support/net_udp_responder.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

constexpr char kArchive[] = "vxm2_pcx1_english_from1101115_to1121295.zip";
constexpr char kChecksumText[] = "vxm2_pcx1_english_from1101115_to1121295.txt";
constexpr char kUpdaterInfo[] = "vxm2_pc_autopatch.txt";
constexpr char kGameInfo[] = "vxm2_pcx1_english.txt";
constexpr char kCatalogue[] = "vxm2_pcx1_english_optional_content.txt";

// Takes every optional package offered.
class TakingWindow : public testing::RecordingWindow {
 public:
  ContentOfferAnswer OfferOptionalContent(const ContentOffer&) override { return {1, 0}; }
};

struct RealSleeps : testing::ForwardingSystem {
  void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

class HostileServerTest;

struct Attack {
  const char* name;
  // Publishes the release and attacks it (the key is set already, if any).
  std::function<void(HostileServerTest&)> attack;
  // Runs the step that the attack aims at; its result.
  std::function<bool(HostileServerTest&)> step;
  // What must hold afterwards, with the key and without it.
  std::function<void(HostileServerTest&, bool keyed, bool result)> expect;
};

class HostileServerTest : public testing::ServedReleaseTest,
                          public ::testing::WithParamInterface<std::tuple<Attack, bool>> {
 public:
  void SetUp() override {
    ServedReleaseTest::SetUp();
    MakeTree("1.10", "1115");
    MakeTree("1.12", "1295");
    testing::WriteFile(pub_ + "/packages/ruins/modules/ruins.mod", "the ruins");
    signing_ = SigningLine();
    // The installation: the older game with the real engine, and the
    // updater's own files as the release has them.
    fs::copy(pub_ + "/trees/1.10.1115", root_,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
#ifdef VX_ENGINE_LIB
    fs::copy_file(VX_ENGINE_LIB, root_ + "/Patchw32.dll", fs::copy_options::overwrite_existing);
#endif
    Put("vxupdate.exe", testing::ReadFile(pub_ + "/bin/vxupdate"));
    Put("utils/vxm2stub.exe", testing::ReadFile(pub_ + "/bin/vxm2stub"));
    Put("utils/updaterconfig.txt", testing::ReadFile(pub_ + "/config.txt"));
    ASSERT_TRUE(WriteRegistryText(g_install.GameRegistryKey, "Location", root_));
  }

  // The release's description: `top` goes among the top-level fields,
  // `sites` into the game line.
  std::string Description(const std::string& top = "", const std::string& sites = "") {
    return signing_ + top + UpdaterSection() +
           "[[game]]\nedition = \"pcx1\"\nlanguage = \"english\"\n" + sites +
           "[[game.version]]\ntree = \"trees/1.10.1115\"\n"
           "[[game.version]]\ntree = \"trees/1.12.1295\"\n"
           "[[optional_content]]\nedition = \"pcx1\"\nlanguage = \"english\"\n"
           "[[optional_content.package]]\nname = \"The Ruins\"\nkey_file = \"ruins.mod\"\n"
           "source = \"packages/ruins\"\nurl = \"http://example.org/ruins\"\n";
  }
  // Releases into a root of its own (not served), made at `now`.
  std::string ReleaseAside(const std::string& name, const std::string& body,
                           std::optional<int64_t> now = std::nullopt) {
    const std::string output = scratch_ + "/" + name;
    publish::ReleaseDescription description;
    std::string error;
    EXPECT_TRUE(Load("sites = [\"http://" + host_ + "/\"]\n" + body, &description, &error))
        << error;
    publish::ReleaseOptions options;
    options.threads = 2;
    options.now = now;
    EXPECT_TRUE(publish::BuildRelease(description, output, options, &error)) << error;
    return output;
  }
  // Serves the files of another root in place of the served ones.
  void ServeFrom(const std::string& other, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      fs::copy_file(other + "/" + name, Served(name), fs::copy_options::overwrite_existing);
    }
  }
  void Edit(const std::string& name, const std::string& pattern, const std::string& with) {
    testing::WriteFile(Served(name), std::regex_replace(testing::ReadFile(Served(name)),
                                                        std::regex(pattern), with));
  }
  std::string Refusal(const std::string& name, const std::string& why) {
    return "The update information " + name + " is refused: " + why + ".";
  }
  // The optional content step, every package taken; its lines go to window_.
  bool TakeOptionalContent() {
    TakingWindow taking;
    const bool result = CheckOptionalContent("English");
    for (const auto& line : taking.lines()) window_.AppendLogLine(line.text, line.colour);
    return result;
  }
  bool PatchGame() {
    bool more = false;
    return PatchUpdateGame(window_, g_install.InstallFolder, "1.10.1115", true, &more);
  }
  std::string HighestRelease() {
    std::string text;
    ReadRegistryText(g_install.UpdaterSettingsKey, kHighestReleaseValue, &text);
    return text;
  }

  // The attacks reach the fixture's parts from outside it.
  using ServedReleaseTest::env_;
  using ServedReleaseTest::Exists;
  using ServedReleaseTest::host_;
  using ServedReleaseTest::pub_;
  using ServedReleaseTest::Publish;
  using ServedReleaseTest::Put;
  using ServedReleaseTest::Read;
  using ServedReleaseTest::Resign;
  using ServedReleaseTest::scratch_;
  using ServedReleaseTest::Served;
  using ServedReleaseTest::server_root_;
  using ServedReleaseTest::window_;

  std::string signing_;
  std::unique_ptr<testing::TestHttpServer> mirror_;
  std::shared_ptr<void> keep_;  // what an attack keeps running until the test ends
};

std::vector<Attack> Attacks() {
  using T = HostileServerTest;
  return {
      {"AnnouncesAnOldSignedEngine",
       [](T& t) {
         testing::WriteFile(t.pub_ + "/bin/Patchw32.dll", "the old engine library");
         const std::string old = t.ReleaseAside("old", t.Description());
         testing::WriteFile(t.pub_ + "/bin/Patchw32.dll", "the engine library");
         t.Publish(t.Description());
         t.Put("Patchw32.dll", "the engine library");
         // The old package under its own valid signature, announced by MD5.
         t.ServeFrom(old, {"patchw32.dl_", "patchw32.dl_.sig"});
         for (const char* key : {"patchw32.dl_", "patchw32.dll"}) {
           const std::string value =
               ReadInfoValue(testing::ReadFile(old + "/" + kUpdaterInfo), key);
           t.Edit(kUpdaterInfo, std::string("(^|\n)") + key + "=[^\n]*",
                  "$1" + std::string(key) + "=" + value);
         }
       },
       [](T& t) { return PatchUpdateAutopatcher(t.window_, g_install.InstallFolder); },
       [](T& t, bool keyed, bool) {
         EXPECT_EQ(t.Read("Patchw32.dll"), keyed ? "the engine library" : "the old engine library");
         EXPECT_EQ(t.window_.HasLine(t.Refusal(kUpdaterInfo, "its signature does not hold"), kRed),
                   keyed);
       }},

      {"PointsTheCatalogueAtThePatchArchive",
       [](T& t) {
         t.Publish(t.Description());
         t.Edit(kCatalogue, "file1=ruins.mod", std::string("file1=") + kArchive);
       },
       [](T& t) { return t.TakeOptionalContent(); },
       [](T& t, bool keyed, bool result) {
         // Without a key the patch archive is extracted into the game folder.
         EXPECT_EQ(t.Exists("vxm2_pcx1_english_from1101115_to1121295.rtp"), !keyed);
         EXPECT_NE(result, keyed);
         EXPECT_EQ(t.window_.HasLine(t.Refusal(kCatalogue, "its signature does not hold"), kRed),
                   keyed);
       }},

      {"SignsACatalogueThatOffersThePatchArchiveAsAPackage",
       [](T& t) {
         // Signed with the publisher's key all the same: the archive's own
         // checksum text binds it as a patch archive, not as a package.
         t.Publish(t.Description());
         t.Edit(kCatalogue, "file1=ruins.mod", std::string("file1=") + kArchive);
         t.Resign(kCatalogue);
       },
       [](T& t) { return t.TakeOptionalContent(); },
       [](T& t, bool keyed, bool) {
         EXPECT_EQ(t.Exists("vxm2_pcx1_english_from1101115_to1121295.rtp"), !keyed);
         EXPECT_EQ(
             t.window_.HasLine(t.Refusal(kChecksumText, std::string("it does not name ") +
                                                            kArchive + " as an optional package"),
                               kRed),
             keyed);
       }},

      {"PoisonsTheArchiveChecksum",
       [](T& t) {
         // An honest mirror beside the patch host.
         t.mirror_ = std::make_unique<testing::TestHttpServer>(t.server_root_);
         t.Publish(t.Description(
             "", "sites = [\"http://" + t.host_ + "/\", \"http://" + t.mirror_->host() + "/\"]\n"));
         t.Edit(kChecksumText, "^[0-9a-f]{32}", std::string(32, '0'));
       },
       [](T& t) { return t.PatchGame(); },
       [](T& t, bool keyed, bool result) {
         EXPECT_FALSE(result);
         EXPECT_EQ(t.Read("vxm2main.exe"),
                   testing::ReadFile(t.pub_ + "/trees/1.10.1115/vxm2main.exe"));
         // Without a key every mirror's archive fails the poisoned checksum;
         // with it the text is refused, and no mirror is blamed.
         EXPECT_EQ(t.window_.HasLine(t.Refusal(kChecksumText, "its signature does not hold"), kRed),
                   keyed);
         EXPECT_EQ(t.window_.HasLine("The patch file failed to download correctly.", kRed), !keyed);
         EXPECT_EQ(t.mirror_->requests().empty(), keyed);
       }},

      {"ServesTheGameInformationAsTheUpdaterInformation",
       [](T& t) {
         t.Publish(t.Description());
         fs::copy_file(t.Served(kGameInfo), t.Served(kUpdaterInfo),
                       fs::copy_options::overwrite_existing);
       },
       [](T&) { return HttpGetLatestAutopatcherInfo("english"); },
       [](T& t, bool keyed, bool result) {
         EXPECT_NE(result, keyed);
         EXPECT_EQ(t.window_.HasLine(t.Refusal(kUpdaterInfo, "its signature does not hold"), kRed),
                   keyed);
       }},

      {"ReplaysThePreviousRelease",
       [](T& t) {
         const std::string first = t.ReleaseAside("first", t.Description("release = 1\n"));
         t.Publish(t.Description("release = 2\n"));
         ASSERT_TRUE(HttpGetLatestAutopatcherInfo("english"));
         t.ServeFrom(first, {kUpdaterInfo, kGameInfo});
       },
       [](T&) { return HttpGetLatestAutopatcherInfo("english"); },
       [](T& t, bool keyed, bool result) {
         EXPECT_NE(result, keyed);
         EXPECT_EQ(t.window_.HasLine(
                       t.Refusal(kUpdaterInfo,
                                 "it is of release 1, older than release 2, which this updater "
                                 "accepted before"),
                       kRed),
                   keyed);
         EXPECT_EQ(t.HighestRelease(), keyed ? "2" : "");
       }},

      {"MixesInThePreviousReleasesGameInformation",
       [](T& t) {
         const std::string first = t.ReleaseAside("first", t.Description("release = 1\n"));
         t.Publish(t.Description("release = 2\n"));
         t.ServeFrom(first, {kGameInfo});
         ASSERT_TRUE(HttpGetLatestAutopatcherInfo("english"));
       },
       [](T&) {
         g_game_update_info.CurrentVersion = "1.10.1115";
         return HttpGetLatestGameInfo("english");
       },
       [](T& t, bool keyed, bool result) {
         EXPECT_NE(result, keyed);
         EXPECT_EQ(t.window_.HasLine(
                       t.Refusal(kGameInfo,
                                 "it is of release 1, older than release 2, which this updater "
                                 "accepted before"),
                       kRed),
                   keyed);
       }},

      {"FreezesOnExpiredInformation",
       [](T& t) {
         // Made 40 days ago, valid for 30: expired ten days ago.
         const int64_t made = platform::Sys().UnixTimeSeconds() - 40 * 86400;
         const std::string stale =
             t.ReleaseAside("stale", t.Description("valid_days = 30\n"), made);
         t.Publish(t.Description());
         t.ServeFrom(stale, {kUpdaterInfo});
       },
       [](T&) { return HttpGetLatestAutopatcherInfo("english"); },
       [](T& t, bool keyed, bool result) {
         EXPECT_NE(result, keyed);
         const int64_t expired = platform::Sys().UnixTimeSeconds() - 10 * 86400;
         // The date the line names is the expiry's, to the minute.
         bool named = false;
         for (int64_t at = expired - 120; at <= expired + 120; at += 60) {
           named = named || t.window_.HasLine(
                                t.Refusal(kUpdaterInfo, "it expired on " + ShownExpiry(at)), kRed);
         }
         EXPECT_EQ(named, keyed) << ::testing::PrintToString(t.window_.texts());
       }},

      {"SendsMoreThanTheArchive",
       [](T& t) {
         const std::string mirror = t.scratch_ + "/mirror";
         fs::create_directories(mirror);
         t.mirror_ = std::make_unique<testing::TestHttpServer>(mirror);
         t.Publish(t.Description("", "sites = [\"http://" + t.mirror_->host() + "/\"]\n"));
         testing::WriteFile(mirror + "/" + kArchive,
                            testing::ReadFile(t.Served(kArchive)) + testing::Noise(1 << 20, 3));
       },
       [](T& t) { return t.PatchGame(); },
       [](T& t, bool keyed, bool result) {
         EXPECT_FALSE(result);
         const std::string size = std::to_string(fs::file_size(t.Served(kArchive)));
         EXPECT_EQ(t.window_.HasLine(
                       "The server sent more than the " + size + " bytes of the file.", kRed),
                   keyed);
         EXPECT_FALSE(t.Exists(std::string("temp/") + kArchive));
       }},

      {"TricklesTheArchive",
       [](T& t) {
         t.env_.SetEnv("VXUPDATE_STALL_SECONDS", "1");
         t.mirror_ = std::make_unique<testing::TestHttpServer>(t.scratch_);
         t.Publish(
             t.Description("", "sites = [\"http://" + t.mirror_->host() + "/trickle/15/\"]\n"));
       },
       [](T& t) { return t.PatchGame(); },
       [](T& t, bool, bool result) {
         // 15 bytes a second would hold the session for hours; the rate rule
         // ends each attempt after its window.
         EXPECT_FALSE(result);
         EXPECT_TRUE(t.window_.HasLine(
             "Operation too slow. Less than 1024 bytes/sec transferred the last 1 seconds", kRed));
         EXPECT_LT(t.mirror_->streamed(), 958u * 1024);
       }},

      {"EditsTheVersionServersAnswer",
       [](T& t) {
         t.Publish(t.Description());
         const std::string text = std::regex_replace(testing::ReadFile(t.Served(kUpdaterInfo)),
                                                     std::regex("vxm2stub\\.ex_=[0-9a-f]{32}"),
                                                     "vxm2stub.ex_=" + std::string(32, '0'));
         auto responder = std::make_shared<testing::UdpResponder>([text](const std::string&) {
           return std::vector<testing::UdpResponder::Answer>{
               {testing::UdpResponder::From::kServer, "BPSU" + text}};
         });
         t.env_.SetEnv("VXUPDATE_VERSION_PORT", std::to_string(responder->port()));
         t.keep_ = responder;
       },
       [](T&) {
         RealSleeps polls_take_time;
         return HttpGetLatestAutopatcherInfo("english");
       },
       [](T& t, bool keyed, bool result) {
         EXPECT_TRUE(result);
         EXPECT_EQ(g_updater_info.StubPackageMd5 == std::string(32, '0'), !keyed);
         EXPECT_EQ(t.window_.HasLine(t.Refusal(kUpdaterInfo, "its signature does not hold")),
                   keyed);
       }},
  };
}

TEST_P(HostileServerTest, FailsWithTheKeyAndWorksAsBeforeWithout) {
  const auto& [attack, keyed] = GetParam();
  if (keyed) TrustPublisher();
  attack.attack(*this);
  if (HasFatalFailure()) return;
  const bool result = attack.step(*this);
  attack.expect(*this, keyed, result);
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostileServerTest,
                         ::testing::Combine(::testing::ValuesIn(Attacks()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<HostileServerTest::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "WithKey" : "WithoutKey");
                         });

}  // namespace
}  // namespace vx
