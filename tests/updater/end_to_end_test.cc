// The updater end to end: the real program, started as a player or the game
// starts it, against a release made by the toolkit and served by "vxpublish
// serve" on loopback, with the real stub and patch engine.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "platform/registry.h"
#include "platform/system.h"
#include "records/installation_context.h"
#include "session/entry.h"
#include "tests/publish/publish_fixture.h"
#include "tests/support/time_scale.h"
#include "tests/updater/program_run.h"
#include "tools/publish/signing.h"

#if defined(VXUPDATE_NEXT_EXE) && defined(VXM2STUB_NEXT_EXE) && defined(VXPUBLISH_EXE) && \
    defined(VX_ENGINE_LIB)

namespace vx {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using platform::Hive;
using platform::Reg;
using namespace std::chrono_literals;

// Oldest first, and the order matters: trees_ is filled from this list, so an index is a version.
// Install(0) puts 1.10 build 1115 in place, and Publish(2, ...) releases the first two entries,
// 1.10 and 1.11.
const std::vector<std::pair<std::string, std::string>> kVersions = {
    {"1.10", "1115"}, {"1.11", "1200"}, {"1.13", "1300"}, {"1.14", "1400"}};

// Serves a folder with its patch archives trickling out, so that a download
// is still running when the test acts.
class TricklingServer {
 public:
  explicit TricklingServer(const std::string& root) : root_(root) {
    server_.Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
      // Held by a shared pointer because the content provider below keeps being called after this
      // handler has returned. The provider's copy of the pointer keeps the bytes alive until the
      // response is finished.
      auto data =
          std::make_shared<std::string>(testing::ReadFile(root_ + "/" + request.matches[1].str()));
      if (!fs::exists(root_ + "/" + request.matches[1].str())) {
        response.status = 404;
        return;
      }
      response.set_content_provider(data->size(), "application/octet-stream",
                                    [data](size_t offset, size_t length, httplib::DataSink& sink) {
                                      // Each call sends at most 1024 bytes after a pause of 50 ms,
                                      // about 20 KB a second. A payload of 200000 bytes takes 196
                                      // calls, close to ten seconds. The minimum with `length`
                                      // keeps the last chunk inside the data.
                                      std::this_thread::sleep_for(50ms);
                                      sink.write(data->data() + offset,
                                                 std::min<size_t>(length, 1024));
                                      return true;
                                    });
    });
    // Bound on the constructing thread, so that port_ is already set when host() is first called.
    // The new thread only runs the accept loop.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~TricklingServer() {
    // Stopping comes first: it makes listen_after_bind() return, and without that the join would
    // wait for ever.
    server_.stop();
    thread_.join();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  std::string root_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Drives the updater program as a separate process. A test publishes into server_root_, which one
// server process started in SetUp() serves throughout, installs a game into root_, starts the
// updater there and reads back its JSON events, its exit code and the files it left. Start() takes
// host_, udp_port_ and publisher_key_ afresh through Environment(), so a test can change them
// between two runs.
class UpdaterEndToEndTest : public testing::PublishTest {
 protected:
  void SetUp() override {
    // The base fixture comes first, since the paths below are built from its scratch_ and pub_.
    PublishTest::SetUp();
    server_root_ = scratch_ + "/root";
    fs::create_directories(server_root_);
    bin_ = scratch_ + "/bin";
    fs::create_directories(bin_);
    Script(bin_ + "/xdg-open", "echo \"$@\" >> '" + scratch_ + "/opened.txt'\n");
    for (const auto& [release, build] : kVersions) trees_.push_back(MakeTree(release, build));
    // The same size and seed give the same bytes again, which is how a test later checks the
    // installed file without keeping a copy.
    testing::WriteFile(pub_ + "/packages/tharn/modules/tharn.mod", testing::Noise(300000, 5));
    testing::WriteFile(pub_ + "/packages/guide/docs/guide.txt", "the strategy guide\n");
    // The server starts on a still empty folder, before anything is published, because Publish()
    // writes the port it got into the release's sites line.
    StartServer();
  }

  static void Script(const std::string& path, const std::string& body) {
    testing::WriteFile(path, "#!/bin/sh\n" + body);
    // Adds the owner's rights to the mode the file already has. Without the execute bit the script
    // could not be started as a program.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  }

  void StartServer() {
    // Port 0 lets the system choose free ports, so tests running side by side do not collide. The
    // chosen numbers are then read from what the server prints.
    serve_ = std::make_unique<testing::ProgramRun>(
        VXPUBLISH_EXE,
        std::vector<std::string>{"vxpublish", "serve", server_root_, "--http-port", "0",
                                 "--udp-port", "0"},
        std::map<std::string, std::string>{}, scratch_, scratch_ + "/serve");
    ASSERT_TRUE(serve_->started());
    const std::regex http(R"(http 127\.0\.0\.1:(\d+))"), udp(R"(udp 127\.0\.0\.1:(\d+))");
    const bool started = testing::WaitUntil(
        [&] {
          std::smatch h, u;
          // A named copy, because the matches hold iterators into the string they searched. Both
          // ports must be present before either member is set; until then the poll goes on.
          const std::string out = serve_->Output();
          if (!std::regex_search(out, h, http) || !std::regex_search(out, u, udp)) return false;
          host_ = "127.0.0.1:" + h[1].str();
          udp_port_ = u[1].str();
          return true;
        },
        5s);
    ASSERT_TRUE(started) << "the server did not start: " << serve_->Errors();
  }

  // Releases `versions` trees with the given updater programs, the optional
  // content and a configuration file.
  // With `signed_release`, a new key signs it and the player trusts that key.
  void Publish(size_t versions, bool newer_updater, const std::string& sites = "",
               bool signed_release = false) {
    std::string signing;
    // The key pair is made once per test. A second signed release would reuse it, so a player
    // started earlier and one started later trust the same key.
    if (signed_release && publisher_key_.empty()) {
      std::string error;
      ASSERT_TRUE(publish::GenerateKeyPair(pub_ + "/signing.key", pub_ + "/signing.key.pub",
                                           &publisher_key_, &error))
          << error;
    }
    if (signed_release) signing = "signing_key = \"signing.key\"\n";
    // The choice here decides whether the run updates itself: Install() always puts the
    // VXUPDATE_EXE and VXM2STUB_EXE builds in place, so releasing those same files offers nothing
    // newer, while the NEXT builds do.
    testing::WriteFile(pub_ + "/bin/vxupdate",
                       testing::ReadFile(newer_updater ? VXUPDATE_NEXT_EXE : VXUPDATE_EXE));
    testing::WriteFile(pub_ + "/bin/vxm2stub",
                       testing::ReadFile(newer_updater ? VXM2STUB_NEXT_EXE : VXM2STUB_EXE));
    testing::WriteFile(pub_ + "/bin/Patchw32.dll", testing::ReadFile(VX_ENGINE_LIB));
    // The sites and signing_key lines must stay ahead of the sections, since in TOML a key written
    // after a table header belongs to that table. `sites` replaces the serving address when a test
    // puts another server in front. `versions` may not exceed the number of trees.
    std::string text =
        "sites = [\"" + (sites.empty() ? "http://" + host_ + "/" : sites) + "\"]\n" + signing +
        UpdaterSection() +
        GameSection(std::vector<std::string>(trees_.begin(), trees_.begin() + versions)) +
        "[[optional_content]]\nedition = \"pcx1\"\nlanguage = \"english\"\n"
        "[[optional_content.package]]\nname = \"The Ruins of Tharn\"\n"
        "key_file = \"tharn.mod\"\nsource = \"packages/tharn\"\n"
        "url = \"http://example.org/tharn\"\n"
        "[[optional_content.package]]\nname = \"The guide\"\n"
        "key_file = \"guide.txt\"\nsource = \"packages/guide\"\n"
        "url = \"http://example.org/guide\"\n";
    std::string error;
    ASSERT_TRUE(Release(text, server_root_, &error)) << error;
  }

  // The game at a version, with the updater, its stub and the engine as an
  // installation has them, and a stand-in launcher.
  void Install(size_t version) {
    // Meant for one call per test: neither this copy nor the copy_file calls below overwrite, so a
    // second call would throw on the first file that exists.
    fs::copy(trees_[version], root_, fs::copy_options::recursive);
    fs::create_directories(root_ + "/utils");
    fs::create_directories(root_ + "/logs");
    fs::copy_file(VXUPDATE_EXE, root_ + "/vxupdate.exe");
    fs::copy_file(VXM2STUB_EXE, root_ + "/utils/vxm2stub.exe");
    fs::copy_file(VX_ENGINE_LIB, root_ + "/Patchw32.dll");
    // Writes to a path relative to its working folder, so launcher.txt appears in the game's logs
    // folder only if the launcher is started from the game's folder. The folder is made above
    // because the shell does not create it.
    Script(root_ + "/vxm2Launcher.exe", "echo started \"$@\" > logs/launcher.txt\n");
  }

  std::map<std::string, std::string> Environment() {
    std::string path;
    platform::Sys().GetEnv("PATH", &path);
    // bin_ goes in front of the real PATH so that the xdg-open script is found before one the
    // machine may have.
    return {{"PATH", bin_ + ":" + path},
            {"HOME", scratch_},
            {"XDG_DATA_HOME", scratch_ + "/share"},
            {"XDG_CONFIG_HOME", scratch_ + "/config"},
            {"XDG_DOCUMENTS_DIR", scratch_ + "/Documents"},
            {"XDG_DESKTOP_DIR", scratch_ + "/Desktop"},
            {"VXUPDATE_MACHINE_HIVE", scratch_ + "/machine.sqlite"},
            {"VXUPDATE_USER_HIVE", scratch_ + "/user.sqlite"},
            {"VXUPDATE_LOCK_DIR", scratch_ + "/locks"},
            {"VXUPDATE_FRONTEND", "console"},
            {"VXUPDATE_PATCH_HOST", host_},
            {"VXUPDATE_VERSION_PORT", udp_port_},
            {"VXUPDATE_PUBLISHER_KEY", publisher_key_}};
  }

  // The program file is the same in each run, but argv[0] can differ. The tests of the internal
  // modes pass "-internal" or "-internaldmc" there, in the place where a program's own name
  // normally stands.
  std::unique_ptr<testing::ProgramRun> Start(const std::vector<std::string>& args,
                                             const std::string& arg0 = "./vxupdate.exe") {
    std::vector<std::string> argv = {arg0};
    argv.insert(argv.end(), args.begin(), args.end());
    // The counter gives each run a path of its own (run1, run2 and so on), so several runs in one
    // test keep their output apart.
    auto run =
        std::make_unique<testing::ProgramRun>(root_ + "/vxupdate.exe", argv, Environment(), root_,
                                              scratch_ + "/run" + std::to_string(++runs_));
    // EXPECT, not ASSERT: gtest's ASSERT macros return without a value, which a function returning
    // the run cannot do.
    EXPECT_TRUE(run->started());
    return run;
  }

  // Every line of the run's output as an event; a line that is not JSON fails.
  static std::vector<json> Events(const testing::ProgramRun& run) {
    std::vector<json> events;
    std::istringstream lines(run.Output());
    for (std::string line; std::getline(lines, line);) {
      // With exceptions turned off, a line that does not parse comes back as a discarded value. It
      // is reported with its text and left out, and the lines after it are still read.
      json event = json::parse(line, nullptr, false);
      EXPECT_FALSE(event.is_discarded()) << line;
      if (!event.is_discarded()) events.push_back(event);
    }
    return events;
  }
  // Filters by kind and keeps the order. Reading a key of a const json requires that the key
  // exists, so each event has to carry an "event" field, and each log event a "text" field for
  // Logged().
  static std::vector<json> Of(const std::vector<json>& events, const std::string& kind) {
    std::vector<json> out;
    for (const json& event : events) {
      if (event["event"] == kind) out.push_back(event);
    }
    return out;
  }
  // Counts log events whose whole text equals `text`; a part of a line does not count. Tests
  // compare with an exact number, so a message logged twice fails as surely as one left out.
  static int Logged(const std::vector<json>& events, const std::string& text) {
    int n = 0;
    for (const json& event : Of(events, "log")) n += event["text"] == text;
    return n;
  }
  static std::string Text(const std::string& key, const std::string& name) {
    std::string value;
    Reg().ReadText(Hive::kLocalMachine, key, name, 259, &value);
    return value;
  }
  // For files written by programs the updater starts and does not wait for. They may appear after
  // the updater's own exit, so a single look straight after Wait() could come too early.
  static bool WaitForFile(const std::string& path) {
    return testing::WaitUntil([&] { return fs::exists(path); }, 5s);
  }

  std::string server_root_, bin_, host_, udp_port_, publisher_key_;
  std::vector<std::string> trees_;
  std::unique_ptr<testing::ProgramRun> serve_;
  int runs_ = 0;
};

TEST_F(UpdaterEndToEndTest, AutoModeUpdatesItselfPatchesThreeTimesAndInstallsTheContent) {
  // All four versions with the newer updater. The expected course is a self-update first, then
  // 1.10 to 1.11, 1.11 to 1.13 and 1.13 to 1.14.
  Publish(4, /*newer_updater=*/true, "", /*signed_release=*/true);
  Install(0);
  auto run = Start({"-auto", "--json", "--ctrl", "--offer=get"});
  ASSERT_EQ(run->Wait(), 0) << run->Errors();
  std::vector<json> events = Events(*run);

  // The restart through the stub came back with "success" and went on by itself.
  EXPECT_EQ(Logged(events, "The patching system was updated successfully."), 1);
  // One start from the program as installed and one after the restart. Both appear in this run's
  // output, so the test can follow the session across the change of program.
  EXPECT_EQ(Of(events, "session_start").size(), 2u);
  EXPECT_EQ(testing::ReadFile(root_ + "/vxupdate.exe"), testing::ReadFile(VXUPDATE_NEXT_EXE));
  EXPECT_EQ(testing::ReadFile(root_ + "/utils/vxm2stub.exe"), testing::ReadFile(VXM2STUB_NEXT_EXE));
  // Three patch steps, each from the version the last one left.
  EXPECT_EQ(Logged(events, "Your game has been successfully patched."), 3);
  // Starts at the second entry, as 1.10 is what was installed and not a version reached by
  // patching. For 1.11 the line looked for is "Your game version is: 1.11.1200 English".
  for (const auto& [release, build] : std::vector(kVersions.begin() + 1, kVersions.end())) {
    EXPECT_EQ(Logged(events, "Your game version is: " + release + "." + build + " English"), 1)
        << release;
  }
  // Compares each file of the released tree with the installed one. It runs one way only: files in
  // the game folder that the tree does not have, such as logs, are not looked at.
  for (const auto& [name, contents] : testing::TreeContents(trees_.back())) {
    EXPECT_EQ(testing::ReadFile(root_ + "/" + name), contents) << name;
  }
  EXPECT_EQ(Text(kGameKey, "Version"), "1.14");
  int time_lines = 0;
  for (const json& event : Of(events, "log")) {
    // The whole text has to match, and the fixed "0:00:" allows only a time under a minute. One
    // such line is expected for the three patches together, not one for each.
    if (std::regex_match(event["text"].get<std::string>(),
                         std::regex(R"(Time taken to patch game 0:00:\d\d)"))) {
      ++time_lines;
      EXPECT_EQ(event["colour"], "green");
    }
  }
  EXPECT_EQ(time_lines, 1);
  // Both packages offered and installed; the document shown.
  std::vector<json> offers = Of(events, "offer");
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[0]["answer"], "get");
  EXPECT_EQ(testing::ReadFile(root_ + "/modules/tharn.mod"), testing::Noise(300000, 5));
  EXPECT_EQ(Logged(events, "The new package \"The Ruins of Tharn\" has been installed."), 1);
  EXPECT_EQ(Logged(events, "Signature verified: tharn.zip"), 1);
  ASSERT_TRUE(WaitForFile(scratch_ + "/opened.txt"));
  // The exact contents show that the opener ran once, with the guide's installed path as its only
  // argument. The other package, a module, was not opened.
  EXPECT_EQ(testing::ReadFile(scratch_ + "/opened.txt"), root_ + "/docs/guide.txt\n");
  // "Done", the end of the session, the launcher as the updater closes.
  EXPECT_EQ(Logged(events, "Done"), 1);
  std::vector<json> ends = Of(events, "session_end");
  // Two session starts but one end: the session that handed over to the stub does not report an
  // end of its own.
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0]["result"], "complete");
  EXPECT_EQ(events.back()["event"], "exit");
  EXPECT_EQ(events.back()["code"], 0);
  EXPECT_TRUE(WaitForFile(root_ + "/logs/launcher.txt"));
}

TEST_F(UpdaterEndToEndTest, ContentDeclinedForGoodIsOfferedAgainAsANewVersion) {
  Publish(2, false);
  Install(1);  // up to date
  // The one --offer value answers both offers, so two events are expected although it is given
  // once.
  auto first = Start({"--update", "--json", "--offer=no,never"});
  ASSERT_EQ(first->Wait(), 0) << first->Errors();
  std::vector<json> events = Events(*first);
  EXPECT_EQ(Logged(events, "You are up to date.  No patch file required."), 1);
  ASSERT_EQ(Of(events, "offer").size(), 2u);
  EXPECT_EQ(Of(events, "offer")[0]["never_notify"], true);
  const std::string key = std::string(kGameKey) + "\\VXUpdate\\OptionalFiles";
  // The refusal is recorded under the key file's name. Only the length of the recorded text is
  // checked here; the third run shows that changed content is offered despite it.
  EXPECT_EQ(Text(key, "tharn.mod").size(), 32u);
  EXPECT_FALSE(fs::exists(root_ + "/modules/tharn.mod"));

  auto second = Start({"--update", "--json"});
  ASSERT_EQ(second->Wait(), 0);
  events = Events(*second);
  EXPECT_TRUE(Of(events, "offer").empty());
  EXPECT_EQ(Logged(events, "There is no new content available for download."), 1);

  // Only this package changes. The guide keeps its recorded refusal, so the third run should make
  // one offer and not two.
  testing::WriteFile(pub_ + "/packages/tharn/modules/tharn.mod", "the second edition");
  Publish(2, false);
  auto third = Start({"--update", "--json", "--offer=get"});
  ASSERT_EQ(third->Wait(), 0);
  events = Events(*third);
  ASSERT_EQ(Of(events, "offer").size(), 1u);
  EXPECT_EQ(testing::ReadFile(root_ + "/modules/tharn.mod"), "the second edition");
}

TEST_F(UpdaterEndToEndTest, InternalModeWaitsForTheGameThenStartsIt) {
  Publish(2, false);
  Install(1);
  Script(root_ + "/vxloader.exe", "echo loader > logs/loader.txt\n");
  Script(root_ + "/vxm2.exe", "echo game \"$@\" > logs/game.txt\necho the game says hello\n");
  // The test process must use the same lock folder as the updater's environment, and must do so
  // before creating the mutex. Otherwise the two would not meet on the same mutex and the updater
  // would see no game running.
  env_.SetEnv("VXUPDATE_LOCK_DIR", scratch_ + "/locks");
  auto held = platform::Sys().CreateNamedMutex(kGameMutexName, true);
  ASSERT_TRUE(held.handle && !held.already_existed);

  // Given up after the waits.
  const auto start = std::chrono::steady_clock::now();
  auto refused = Start({"--json"}, "-internal");
  EXPECT_EQ(refused->Wait(), 6) << refused->Errors();
  // A lower bound, measured from before the start: an updater that refused at once would give the
  // same exit code but fail here.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 4500ms);
  std::vector<json> boxes = Of(Events(*refused), "message_box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["caption"], "Vexmoor 2 patching system");
  EXPECT_FALSE(fs::exists(root_ + "/logs/game.txt"));

  // The game lets go during the waits: the session ends, the loader and then
  // the game are started, the game in the updater's place.
  auto waiting = Start({"--json"}, "-internaldmc");
  // Long enough for the updater to be waiting, yet well inside the 4500 ms that the refused run
  // above was shown to wait.
  std::this_thread::sleep_for(1500ms);
  held.handle.reset();
  EXPECT_EQ(waiting->Wait(), 0) << waiting->Errors();
  // The tail of "-internaldmc" reaches the game as its argument "-dmc". The file is read without
  // polling because the game runs in the updater's place, so Wait() has covered it, while the
  // loader's file below is waited for.
  EXPECT_EQ(testing::ReadFile(root_ + "/logs/game.txt"), "game -dmc\n");
  EXPECT_TRUE(WaitForFile(root_ + "/logs/loader.txt"));
  // Searched as plain text and not through Events(), because the game's own greeting is in the
  // same output and is not JSON.
  const std::string output = waiting->Output();
  EXPECT_NE(output.find("\"result\":\"complete\""), std::string::npos);
  EXPECT_NE(output.find("the game says hello"), std::string::npos);
}

TEST_F(UpdaterEndToEndTest, APendingRestartIsReportedOnTwoStartsAndCleanedUpOnTheThird) {
  Install(0);
  Put("RTP00001", "left by the engine until the restart");
  // The count starts from a known 0, so that the number of reports before the clean-up is fixed.
  ASSERT_TRUE(Reg().WriteNumber(Hive::kLocalMachine, std::string(kGameKey) + "\\VXUpdate",
                                "RebootMessageCount", 0));
  // Exit code 7 stands for a start that reports the pending restart and leaves the file alone. The
  // third start ends with 0, and by then the file must be gone.
  for (int expected : {7, 7, 0}) {
    auto run = Start({"--json"});
    EXPECT_EQ(run->Wait(), expected) << run->Errors();
    EXPECT_EQ(Exists("RTP00001"), expected == 7);
  }
}

TEST_F(UpdaterEndToEndTest, CtrlCDuringADownloadEndsTheSessionAndRemovesThePartialFile) {
  // Serves the same folder as the fixture's server, which the updater is still pointed at through
  // its environment. Only the release's sites line names this slow one.
  TricklingServer mirror(server_root_);
  // Music that does not compress makes the archive take seconds to arrive.
  testing::WriteFile(trees_[1] + "/data/music.bin", testing::Noise(200000, 9));
  Publish(2, false, "http://" + mirror.host() + "/");
  Install(0);
  auto run = Start({"--update", "--json"});
  // The name joins release and build without the dot: 1.10 build 1115 becomes 1101115, and 1.11
  // build 1200 becomes 1111200.
  const std::string archive = "vxm2_pcx1_english_from1101115_to1111200.zip";
  // Cancel once the archive's first bytes have arrived.
  const bool arriving = testing::WaitUntil(
      [&] {
        for (const json& event : Of(Events(*run), "progress")) {
          // More than 0 and less than the total means the transfer has begun and not finished.
          // "bytes" is checked for first, as not each progress event need have it.
          if (event["file"] == archive && event.contains("bytes") && event["bytes"] > 0 &&
              event["bytes"] < event["total"]) {
            return true;
          }
        }
        return false;
      },
      30s);
  ASSERT_TRUE(arriving) << run->Output();
  // The partial file lies under the archive's final name. Seeing it here gives the check after the
  // cancel its meaning: the file was there and has been removed.
  ASSERT_TRUE(fs::exists(root_ + "/temp/" + archive));
  run->Signal(SIGINT);
  EXPECT_EQ(run->Wait(30s), 2) << run->Errors();
  EXPECT_FALSE(fs::exists(root_ + "/temp/" + archive));
  std::vector<json> events = Events(*run);
  std::vector<json> ends = Of(events, "session_end");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0]["result"], "aborted");
  EXPECT_EQ(Logged(events, "Done"), 0);
  EXPECT_EQ(events.back()["code"], 2);
}

// SIGTERM is a close request too: here it is the second one.
TEST_F(UpdaterEndToEndTest, ASecondCloseRequestClosesAtOnce) {
  Publish(2, false);
  Install(1);
  env_.SetEnv("VXUPDATE_LOCK_DIR", scratch_ + "/locks");
  auto held = platform::Sys().CreateNamedMutex(kGameMutexName, true);
  // The session waits for the game's mutex, where no step looks at Cancel.
  auto run = Start({"--json", "--ctrl"}, "-internal");
  // This message in the output is the sign that the session has got past the updater's own update
  // step, so the signals do not hit a program that is still starting.
  testing::WaitUntil(
      [&] {
        return run->Output().find("PatchUpdateAutopatcher returned success") != std::string::npos;
      },
      10s);
  const auto start = std::chrono::steady_clock::now();
  run->Signal(SIGINT);
  // The pause keeps the two requests apart, so that the second arrives as a request of its own
  // after the first.
  std::this_thread::sleep_for(100ms);
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, testing::Guard(3000ms));
  // An orderly cancel gives exit code 2 as well. What tells the immediate close apart is that no
  // session_end was written.
  EXPECT_TRUE(Of(Events(*run), "session_end").empty());
}

// A launcher tells "off-line" from "failed": with no patch server reachable
// at all the run ends as not connected (3); a server that answers but fails
// the step gives 4.
TEST_F(UpdaterEndToEndTest, NoServerReachedIsNotConnectedAndAFailingServerAFailedStep) {
  Install(0);
  // Kept so that the second half can return to the real server; Start() reads host_ and udp_port_
  // each time.
  const std::string served = host_, served_udp = udp_port_;
  {
    // A port the system hands out and that is free again at once.
    int nobody = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which asks the system to pick one. getsockname()
    // then tells which, and closing the socket leaves the port without a listener.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(nobody, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(nobody, reinterpret_cast<sockaddr*>(&address), &size), 0);
    close(nobody);
    host_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    udp_port_ = std::to_string(ntohs(address.sin_port));
  }
  auto offline = Start({"--update", "--json"});
  EXPECT_EQ(offline->Wait(), 3) << offline->Errors();
  std::vector<json> ends = Of(Events(*offline), "session_end");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0]["result"], "not_connected");

  // The server answers, but has nothing published.
  host_ = served;
  udp_port_ = served_udp;
  auto failed = Start({"--update", "--json"});
  // No Publish() in this test, so the server is running on an empty root. It can be reached, which
  // is what separates this 4 from the 3 above.
  EXPECT_EQ(failed->Wait(), 4) << failed->Errors();
  ends = Of(Events(*failed), "session_end");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0]["result"], "step_failed");
}

// The README's publishing example as written, tried on this machine as the
// README says (every sites line naming the serving address): keygen, release
// and serve by the real commands, and one session of the real updater.
TEST_F(UpdaterEndToEndTest, TheReadmesPublishingExampleOnLoopback) {
  const std::string readme = testing::ReadFile(std::string(VX_SOURCE_DIR) + "/README.md");
  const size_t section = readme.find("### The description");
  ASSERT_NE(section, std::string::npos);
  const size_t start = readme.find("```toml\n", section);
  ASSERT_NE(start, std::string::npos);
  const size_t end = readme.find("```\n", start + 8);
  // The opening fence with its line break is 8 characters long. With the fence at 100 and the
  // closing one at 400, the text taken starts at 108 and is 292 long, without either fence.
  std::string toml = readme.substr(start + 8, end - start - 8);
  // In multiline mode ^ and $ match at each line, so each line starting with "sites = [" is
  // replaced as a whole, including whatever follows the list.
  toml = std::regex_replace(toml, std::regex(R"(^sites = \[.*$)", std::regex::multiline),
                            "sites = [\"http://" + host_ + "/\"]");
  testing::WriteFile(pub_ + "/release.toml", toml);

  // The files it names.
  MakeTree("1.12", "1295");
  testing::WriteFile(pub_ + "/bin/vxupdate", testing::ReadFile(VXUPDATE_EXE));  // 1.01
  // Made-up contents, different from the stub that Install() copies, so the comparison at the end
  // proves that the released stub replaced it.
  testing::WriteFile(pub_ + "/bin/vxm2stub", testing::Program({1, 0, 3, 0}));
  testing::WriteFile(pub_ + "/bin/Patchw32.dll", testing::ReadFile(VX_ENGINE_LIB));
  testing::WriteFile(pub_ + "/config/updaterconfig.txt", "Version=1.2\n[Text]\n");
  testing::WriteFile(pub_ + "/extra/readme.txt", "new in 1.12\n");
  testing::WriteFile(pub_ + "/extra/shortcut.txt",
                     "[Shortcut]\nFolderType=CSIDL_PROGRAMS\nSubFolder=Vexmoor 2\n"
                     "LinkTo=vxm2Launcher.exe\nShortcutName=Vexmoor 2\n");
  testing::WriteFile(pub_ + "/extra/iniupdate.txt",
                     "vxm.ini, Display Options, Resolution, 1024,768\n");
  testing::WriteFile(pub_ + "/extra/2da/classes.2da", "2DA V2.0\n");
  testing::WriteFile(pub_ + "/extra/patch.txt", "Vexmoor 2 1.12\n");
  // The zero bytes are added as a counted string, because a literal converted to std::string ends
  // at its first zero.
  testing::WriteFile(pub_ + "/talk/english/dialog.tlk", "TLK V3.0" + std::string(4, '\0'));

  auto command = [&](const std::vector<std::string>& argv) {
    // Runs in pub_, so that the relative names in the commands and the description resolve there.
    // The subcommand, argv[1], gives each run its own output path.
    testing::ProgramRun run(VXPUBLISH_EXE, argv, {}, pub_, scratch_ + "/" + argv[1]);
    EXPECT_EQ(run.Wait(), 0) << run.Errors();
  };
  command({"vxpublish", "keygen", "signing.key"});
  command({"vxpublish", "release", "release.toml", server_root_});
  publisher_key_ = testing::ReadFile(pub_ + "/signing.key.pub");
  // Strips the line breaks at the end, so that the environment carries the bare key. For a file of
  // nothing but line breaks the search gives npos, npos + 1 is 0, and the key becomes empty.
  publisher_key_.erase(publisher_key_.find_last_not_of("\n") + 1);

  Install(0);
  auto run = Start({"--update", "--json"});
  ASSERT_EQ(run->Wait(), 0) << run->Errors();
  std::vector<json> events = Events(*run);
  // One patch takes 1.10 straight to 1.12, unlike the step by step course of the automatic test.
  EXPECT_EQ(Logged(events, "Your game has been successfully patched."), 1);
  EXPECT_EQ(Logged(events, "Your game version is: 1.12.1295 English"), 1);
  for (const auto& [name, contents] : testing::TreeContents(pub_ + "/trees/1.12.1295")) {
    EXPECT_EQ(testing::ReadFile(root_ + "/" + name), contents) << name;
  }
  EXPECT_EQ(testing::ReadFile(root_ + "/readme.txt"), "new in 1.12\n");
  EXPECT_EQ(testing::ReadFile(root_ + "/utils/vxm2stub.exe"), testing::Program({1, 0, 3, 0}));
  EXPECT_EQ(testing::ReadFile(root_ + "/utils/updaterconfig.txt"), "Version=1.2\n[Text]\n");
  EXPECT_EQ(Of(events, "session_end")[0]["result"], "complete");
}

TEST_F(UpdaterEndToEndTest, ExitCodesOfRunsThatCannotUpdate) {
  Install(0);
  auto help = Start({"--help"});
  EXPECT_EQ(help->Wait(), 0);
  EXPECT_NE(help->Output().find("Usage: vxupdate"), std::string::npos);
  auto bad = Start({"--frobnicate"});
  EXPECT_EQ(bad->Wait(), 1);
  EXPECT_NE(bad->Errors().find("unknown option --frobnicate"), std::string::npos);

  env_.SetEnv("VXUPDATE_LOCK_DIR", scratch_ + "/locks");
  {
    // Held only inside this block. Were it still held below, the last run would end with 6 for the
    // running game and never reach the read-only case.
    auto held = platform::Sys().CreateNamedMutex(kGameMutexName, true);
    auto beside_the_game = Start({"--update", "--json"});
    EXPECT_EQ(beside_the_game->Wait(), 6);
  }
  // Written before the mode changes: the hive file has to exist for chmod, and the test itself
  // writes to it here.
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, kGameKey, "Location", root_));
  ASSERT_EQ(chmod((scratch_ + "/machine.sqlite").c_str(), 0444), 0);
  auto read_only = Start({"--update", "--json"});
  EXPECT_EQ(read_only->Wait(), 5);
}

}  // namespace
}  // namespace vx

#endif
