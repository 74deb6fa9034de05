// The builder: the same trees give the same patch whatever the threads; trees a patch
// cannot describe are refused; segments follow moved content.
#include <unistd.h>

#include "engine/src/builder_parts.h"
#include "tests/engine/engine_test_util.h"

namespace vxpatch::testing {
namespace {

class BuilderTest : public EngineTest {
 protected:
  std::string Build(BuildOptions options, bool* ok = nullptr) {
    std::string error;
    const bool built = BuildPatch(old_, new_, patch_, options, &stats_, &error);
    if (ok) *ok = built;
    return built ? ReadFile(patch_) : error;
  }
};

TEST_F(BuilderTest, OutputDoesNotDependOnThreadsOrMemory) {
  Tree before, after;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "f" + std::to_string(i);
    before[name] = Words(i, 20000 + 500 * i);
    after[name] = Edit(before[name], i, 5);
  }
  after["big"] = Bytes(1, 300000);
  before["big"] = Edit(after["big"], 2, 30);
  MakeTree(old_, before);
  MakeTree(new_, after);
  BuildOptions options;
  options.window = 128 << 10;
  options.segment = 32 << 10;
  options.threads = 1;
  const std::string one = Build(options);
  options.threads = 8;
  EXPECT_EQ(Build(options), one);
  options.memory_budget = 128 << 20;  // jobs wait for one another's memory
  EXPECT_EQ(Build(options), one);
  EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 3)
      << "old, new and the patch, no temporary file";
}

// A file whose old data and index do not fit the budget is refused by name, with no
// patch left behind; one whose unchanged sources do not fit is built without them.
TEST_F(BuilderTest, StaysWithinItsMemoryBudget) {
  MakeTree(old_, {{"big.pak", Bytes(4, 24 << 20)}});
  MakeTree(new_, {{"big.pak", Bytes(5, 24 << 20)}});
  BuildOptions options;
  options.memory_budget = 64 << 20;  // less than its 24 MiB and their index
  bool ok = true;
  const std::string error = Build(options, &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("big.pak"), std::string::npos) << error;
  EXPECT_NE(error.find("--memory"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(patch_));

  const std::string shared = Bytes(3, 6 << 20);
  fs::remove_all(old_);
  fs::remove_all(new_);
  const Tree before = {{"a.dat", shared}, {"b.dat", "b"}};
  MakeTree(old_, before);
  MakeTree(target_, before);
  MakeTree(new_, {{"a.dat", shared}, {"b.dat", shared + "b"}});
  ASSERT_FALSE(Build({}, &ok).empty());
  ASSERT_TRUE(ok);
  const uint64_t with_sources = stats_.patch_size;
  options.memory_budget = 108 << 20;  // room for b.dat alone, not with a.dat and its index
  Build(options, &ok);
  ASSERT_TRUE(ok);
  EXPECT_GT(stats_.patch_size, with_sources) << "b.dat coded without a.dat to copy from";
  ASSERT_EQ(Apply(), 0u);
  EXPECT_EQ(ReadTree(target_), ReadTree(new_));
}

// Format 1: a file whose suffix-sort jobs do not fit is cut into smaller segments, down
// to 4 MiB of window; a segment whose suffix-sort job still does not fit is coded by zstd
// alone, and one whose zstd job does not fit either is refused by name. (Beside the
// budget's 48 MiB for the process, a suffix-sort job takes 64 MiB and five times its
// window; a zstd job here about 38 MiB.)
TEST_F(BuilderTest, Format1StaysWithinItsMemoryBudget) {
  {
    const std::string before = Bytes(7, 5 << 20);
    std::string after = before;
    for (size_t i = 0; i < after.size(); i += 64) ++after[i];
    MakeTree(old_, {{"game.pak", before}});
    MakeTree(new_, {{"game.pak", after}});
    BuildOptions options;
    options.version = 1;
    options.level = 3;
    options.window = 8 << 20;  // segments of 2 MiB, each with 5 MiB of old file: 99 MiB
    bool ok = false;
    Build(options, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(stats_.segments_suffix, 3u);
    options.memory_budget = 143 << 20;  // segments of 1 MiB with 3 MiB: 84 MiB
    Build(options, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(stats_.segments_suffix, 5u);
    fs::remove_all(old_);
    fs::remove_all(new_);
  }

  const std::string before = Bytes(6, 1 << 20);
  std::string after = before;
  for (size_t i = 0; i < after.size(); i += 64) ++after[i];  // what suffix sort codes best
  MakeTree(old_, {{"game.pak", before}});
  MakeTree(target_, {{"game.pak", before}});
  MakeTree(new_, {{"game.pak", after}});
  BuildOptions options;
  options.version = 1;
  bool ok = false;
  Build(options, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(stats_.segments_suffix, 1u);

  options.memory_budget = 104 << 20;
  Build(options, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(stats_.segments_suffix, 0u);
  EXPECT_EQ(stats_.segments_zstd, 1u);
  ASSERT_EQ(Apply(), 0u);
  EXPECT_EQ(ReadTree(target_), ReadTree(new_));

  fs::remove(patch_);
  options.memory_budget = 68 << 20;
  const std::string error = Build(options, &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("game.pak"), std::string::npos) << error;
  EXPECT_NE(error.find("--memory"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(patch_));
}

TEST_F(BuilderTest, RefusesWhatAPatchCannotHold) {
  const std::function<void()> setups[] = {
      [&] {
        MakeTree(old_, {{"a.txt", "1"}});
        MakeTree(new_, {{"a.txt", "2"}});
        symlink("/etc/passwd", (new_ + "/link").c_str());
      },
      [&] {
        MakeTree(old_, {{"a.txt", "1"}});
        MakeTree(new_, {{"A.txt", "1"}, {"a.txt", "2"}});
      },
      [&] {
        MakeTree(old_, {{"x", "a file"}});
        MakeTree(new_, {{"x", kFolder}, {"x/y", "now a folder"}});
      }};
  for (const auto& setup : setups) {
    fs::remove_all(old_);
    fs::remove_all(new_);
    setup();
    bool ok = true;
    const std::string error = Build({}, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(patch_));
  }
}

// The names the engine gives its own files in a target folder, in any case and at any
// depth: an apply would lose such a file or put it over the journal.
TEST_F(BuilderTest, RefusesTheEnginesOwnNames) {
  for (const char* name : {".vxpatch.journal", ".VXPatch.Lock", "data/.vxpatch.journal/x.2da",
                           "data/.vxp0123456789ABCDEF-12.new", ".vxp0123456789abcdef-0.old"}) {
    fs::remove_all(old_);
    fs::remove_all(new_);
    MakeTree(old_, {{"a.txt", "1"}});
    MakeTree(new_, {{"a.txt", "1"}, {name, "a game file"}});
    bool ok = true;
    const std::string error = Build({}, &ok);
    EXPECT_FALSE(ok) << name;
    EXPECT_NE(error.find("the engine's own"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(patch_));
  }
  // Names that merely look alike are game files like any other.
  fs::remove_all(new_);
  MakeTree(new_, {{"a.txt", "1"}, {".vxpatch.journal.txt", "x"}, {".vxp0123-1.new", "y"}});
  bool ok = false;
  const std::string error = Build({}, &ok);
  EXPECT_TRUE(ok) << error;
}

TEST_F(BuilderTest, MissingTreeIsAnError) {
  bool ok = true;
  EXPECT_NE(Build({}, &ok).find(old_), std::string::npos);
  EXPECT_FALSE(ok);
}

TEST(SegmentPlanTest, SlicesFollowAnInsertedBlock) {
  const std::string old_bytes = Words(1, 400000) + Bytes(2, 400000);
  std::string new_bytes = old_bytes;
  new_bytes.insert(100000, Bytes(3, 150000));  // shifts everything after it
  const uint64_t window = 256 << 10, segment = 64 << 10;
  const std::vector<SegmentPlan> plans = PlanSegments(old_bytes, new_bytes, window, segment);
  ASSERT_EQ(plans.size(), (new_bytes.size() + segment - 1) / segment);
  for (const SegmentPlan& plan : plans) {
    EXPECT_EQ(plan.old_length, window - segment);
    EXPECT_LE(plan.old_offset + plan.old_length, old_bytes.size());
    // Beyond the insertion the new bytes at n came from n - 150000.
    if (plan.new_offset >= 300000 && plan.new_offset + plan.new_length < new_bytes.size()) {
      const uint64_t source = plan.new_offset - 150000;
      EXPECT_LE(plan.old_offset, source);
      EXPECT_GE(plan.old_offset + plan.old_length, source + plan.new_length);
    }
  }
  EXPECT_EQ(PlanSegments(old_bytes, "", window, segment).size(), 0u);
  EXPECT_EQ(PlanSegments("", new_bytes, window, segment)[0].old_length, 0u);
}

}  // namespace
}  // namespace vxpatch::testing
