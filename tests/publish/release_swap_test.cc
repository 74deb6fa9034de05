// Putting a new server root in place: a release killed at any step leaves
// the old root or the new one, never none and never a mixture, and the next
// release clears what the killed one left beside the root.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/publish/publish_fixture.h"
#include "tests/support/time_scale.h"
#include "tools/publish/os_services.h"
#include "tools/publish/release.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

class ReleaseSwapTest : public testing::PublishTest {
 protected:
  void SetUp() override {
    PublishTest::SetUp();
    MakeTree("1.10", "1115");
    site_ = scratch_ + "/site";
    target_ = site_ + "/root";
    fs::create_directories(site_);
  }
  // A quick release (no patch to build) whose sites tell it apart.
  static std::string Description(const std::string& site) {
    return "sites = [\"http://127.0.0.1:9/" + site + "/\"]\n" + UpdaterSection() +
           GameSection({"trees/1.10.1115"});
  }
  // Releases `site` into the target, with `between_steps` installed.
  bool ReleaseWith(const std::string& site,
                   const std::function<void(std::string_view)>& between_steps, std::string* error,
                   const std::function<void(std::string_view)>& log = nullptr) {
    publish::ReleaseDescription description;
    if (!Load(Description(site), &description, error)) return false;
    publish::ReleaseOptions options;
    options.between_steps = between_steps;
    options.log = log;
    return publish::BuildRelease(description, target_, options, error);
  }
  // The release of `site` in a child process that is killed at `step`; true
  // when it died there.
  bool KilledAt(const std::string& site, const std::string& step) {
    pid_t pid = fork();
    if (pid == 0) {
      std::string error;
      ReleaseWith(
          site,
          [&](std::string_view at) {
            if (at == step) raise(SIGKILL);
          },
          &error);
      _exit(3);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
  }
  std::vector<std::string> SiteEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(site_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Sites() const { return ReadFile(target_ + "/vxm2_pcx1_english.txt"); }

  std::string site_, target_;
};

TEST_F(ReleaseSwapTest, AKilledReleaseLeavesTheOldRootOrTheNewOne) {
  std::string error;
  std::vector<std::string> steps;
  ASSERT_TRUE(ReleaseWith(
      "old", [&](std::string_view step) { steps.emplace_back(step); }, &error))
      << error;
  const auto old_root = testing::TreeContents(target_);
  ASSERT_TRUE(ReleaseWith(
      "new", [&](std::string_view step) { steps.emplace_back(step); }, &error))
      << error;
  const auto new_root = testing::TreeContents(target_);
  ASSERT_NE(old_root, new_root);
  // The steps of the second release, which had a root to replace.
  steps.erase(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2));
  EXPECT_EQ(steps, (std::vector<std::string>{"locked", "building", "built", "exchanged",
                                             "old root removed", "cleared"}));

  for (const std::string& step : steps) {
    // Back to the old root, by a release that also clears what a kill left.
    ASSERT_TRUE(ReleaseWith("old", nullptr, &error)) << error;
    ASSERT_EQ(SiteEntries(), std::vector<std::string>{"root"}) << "after a kill at " << step;
    ASSERT_TRUE(KilledAt("new", step)) << step;
    ASSERT_TRUE(fs::is_directory(target_)) << "no root after a kill at " << step;
    auto found = testing::TreeContents(target_);
    EXPECT_TRUE(found == old_root || found == new_root) << "a mixed root after a kill at " << step;
  }
  // What earlier versions left (an old root moved aside) goes too, but
  // nothing else.
  fs::create_directories(site_ + "/.root.previous-0123abcd/sub");
  fs::create_directories(site_ + "/.root.previous-mine");
  WriteFile(site_ + "/.root.building-00000000", "a file of someone else's");
  ASSERT_TRUE(ReleaseWith("new", nullptr, &error)) << error;
  EXPECT_EQ(SiteEntries(),
            (std::vector<std::string>{".root.building-00000000", ".root.previous-mine", "root"}));
  EXPECT_TRUE(testing::TreeContents(target_) == new_root);
}

TEST_F(ReleaseSwapTest, AKilledFirstReleaseLeavesNoRootOrTheNewOne) {
  std::string error;
  std::vector<std::string> steps;
  ASSERT_TRUE(ReleaseWith(
      "new", [&](std::string_view step) { steps.emplace_back(step); }, &error))
      << error;
  const auto new_root = testing::TreeContents(target_);
  EXPECT_EQ(steps, (std::vector<std::string>{"locked", "building", "built", "renamed", "cleared"}));
  for (const std::string& step : steps) {
    fs::remove_all(target_);
    ASSERT_TRUE(KilledAt("new", step)) << step;
    if (fs::exists(target_)) {
      EXPECT_TRUE(testing::TreeContents(target_) == new_root) << "a part root after " << step;
    }
    fs::remove_all(target_);
    ASSERT_TRUE(ReleaseWith("new", nullptr, &error)) << error;
    EXPECT_EQ(SiteEntries(), std::vector<std::string>{"root"}) << "after a kill at " << step;
  }
}

TEST_F(ReleaseSwapTest, OneReleaseAtATimeBesideARoot) {
  std::string error;
  std::unique_ptr<publish::FolderLock> other = publish::LockFolder(site_, nullptr, &error);
  ASSERT_TRUE(other) << error;
  std::atomic<bool> waiting{false}, released{false};
  std::thread release([&] {
    std::string release_error;
    released = ReleaseWith("new", nullptr, &release_error, [&](std::string_view line) {
      if (line == "waiting for another release in " + site_) waiting = true;
    });
  });
  testing::WaitUntil([&] { return waiting.load(); }, std::chrono::seconds(10));
  EXPECT_TRUE(waiting);
  EXPECT_FALSE(fs::exists(target_));
  other.reset();
  release.join();
  EXPECT_TRUE(released);
  EXPECT_TRUE(fs::exists(target_ + "/.vxpublish"));
}

}  // namespace
}  // namespace vx
