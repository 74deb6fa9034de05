// "Patchw32.dll" as the updater sees it: loaded by path, one exported name, the
// command text in game notation, results and callbacks through C.
#include <dlfcn.h>

#include <cstdio>

#include "tests/engine/engine_test_util.h"
#include "vxpatch_engine.h"

#ifdef VX_ENGINE_LIB

namespace vxpatch::testing {
namespace {

// The callback has no parameter for a caller's own data, so it reaches the running test's list
// through this global. SetUp and TearDown set and clear it.
std::vector<std::pair<uint32_t, std::string>>* g_calls = nullptr;
uint32_t g_stop_on = 0;

// Notes the call and returns null for the id in g_stop_on, which stops the apply. Any other id
// gets a non-null value, which lets it go on.
void* Record(uint32_t id, void* param) {
  std::string text;
  // The parameter is read as text for these two ids only.
  if (id == VXPATCH_CB_ERROR || id == VXPATCH_CB_FILE_START) text = static_cast<const char*>(param);
  g_calls->emplace_back(id, text);
  return id == g_stop_on ? nullptr : reinterpret_cast<void*>(1);
}

class EngineLibraryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // RTLD_NOW resolves every function at once, so a missing one fails here and not in the middle
    // of an apply.
    library_ = dlopen(VX_ENGINE_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    // The type comes from the header's declaration. Since decltype does not evaluate its operand,
    // the test needs no link to the library.
    apply_ = reinterpret_cast<decltype(&RTPatchApply32)>(dlsym(library_, "RTPatchApply32"));
    ASSERT_NE(apply_, nullptr);
    g_calls = &calls_;
    g_stop_on = 0;
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp has failed, so the handle may be null.
    if (library_) dlclose(library_);
    g_calls = nullptr;
    EngineTest::TearDown();
  }

  // The command the updater builds: quoted names, game notation, "-u ".
  std::string Command(const std::string& target, const std::string& patch) {
    std::string command = "\"" + target + "\" \"" + patch + "\" -u ";
    for (char& c : command) {
      if (c == '/') c = '\\';
    }
    return command;
  }

  void* library_ = nullptr;
  decltype(&RTPatchApply32) apply_ = nullptr;
  std::vector<std::pair<uint32_t, std::string>> calls_;
};

TEST_F(EngineLibraryTest, ExportsOnlyTheEntryPoint) {
  const std::string command = "nm -D --defined-only '" VX_ENGINE_LIB "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> names;
  char line[512];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    // The name follows the last space, and the 2 leaves out that space and the line end. For "00 T
    // go\n", of size 8 with the space at 4, the length is 8 - 4 - 2 = 2.
    names.push_back(text.substr(text.rfind(' ') + 1, text.size() - text.rfind(' ') - 2));
  }
  // The shell starts even when nm does not exist, so its absence shows only in this exit status.
  if (pclose(pipe) != 0) GTEST_SKIP() << "no nm";
  EXPECT_EQ(names, std::vector<std::string>{"RTPatchApply32"});
  EXPECT_EQ(fs::path(VX_ENGINE_LIB).filename(), "Patchw32.dll");
}

TEST_F(EngineLibraryTest, AppliesWithGameNotationAndReportsProgress) {
  Prepare({{"Data", kFolder}, {"Data/Rules.2da", Words(1, 4000)}},
          {{"Data", kFolder}, {"Data/Rules.2da", Words(2, 4100)}});
  // The updater names the folder as the registry has it, in any case.
  std::string target = target_;
  // Only the last match is replaced, so a parent folder with the same word in its name keeps its
  // spelling.
  target.replace(target.rfind("target"), 6, "TARGET");
  EXPECT_EQ(apply_(Command(target, patch_).c_str(), &Record, 1), 0u);
  EXPECT_EQ(ReadTree(target_), ReadTree(new_));
  std::vector<uint32_t> ids;
  for (const auto& [id, text] : calls_) {
    if (id >= VXPATCH_CB_PROGRESS && id <= VXPATCH_CB_FILE_DONE) ids.push_back(id);
  }
  // Four calls are the least for one file: the count, the start, some progress and the end.
  ASSERT_GE(ids.size(), 4u);
  EXPECT_EQ(ids.front(), uint32_t{VXPATCH_CB_FILE_COUNT});
  EXPECT_EQ(ids[1], uint32_t{VXPATCH_CB_FILE_START});
  EXPECT_EQ(ids.back(), uint32_t{VXPATCH_CB_FILE_DONE});
}

TEST_F(EngineLibraryTest, ErrorsAsResultsOrThroughTheCallback) {
  Prepare({{"a.2da", Words(1, 4000)}}, {{"a.2da", Words(2, 4000)}});
  WriteFile(target_ + "/a.2da", "not the old file");
  // Without a callback the error code itself is the result. When the callback stops on the error,
  // the result is 32769 and the 36 appears only in the text.
  EXPECT_EQ(apply_(Command(target_, patch_).c_str(), nullptr, 1), 36u);
  g_stop_on = VXPATCH_CB_ERROR;
  EXPECT_EQ(apply_(Command(target_, patch_).c_str(), &Record, 1), 32769u);
  ASSERT_GE(calls_.size(), 2u);
  EXPECT_EQ(calls_.back().first, uint32_t{VXPATCH_CB_ERROR});
  EXPECT_EQ(calls_.back().second, "vxpatch: ept36 wrong contents: a.2da");
  EXPECT_EQ(calls_[calls_.size() - 2],
            std::make_pair(uint32_t{VXPATCH_CB_FILE_START}, std::string("a.2da")));
  EXPECT_EQ(apply_("\"x\" \"y\" -z ", nullptr, 1), 1u);
  EXPECT_EQ(apply_(nullptr, nullptr, 1), 1u);
}

TEST_F(EngineLibraryTest, StopFromTheCallbackKeepsTheOldFiles) {
  Prepare({{"a.2da", Words(1, 4000)}}, {{"a.2da", Words(2, 4000)}});
  // The file's new content is complete at this call but not yet put in place, so stopping here
  // must leave the old tree.
  g_stop_on = VXPATCH_CB_FILE_DONE;
  EXPECT_EQ(apply_(Command(target_, patch_).c_str(), &Record, 1), 32769u);
  EXPECT_EQ(ReadTree(target_), ReadTree(old_));
}

}  // namespace
}  // namespace vxpatch::testing

#endif  // VX_ENGINE_LIB
