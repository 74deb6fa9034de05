// The patch tool's messages: each engine error number comes with what it
// means, and the build ends with the patch's size and the time it took.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/publish/publish_fixture.h"
#include "tools/vxpatch/engine_messages.h"

#if defined(VXPATCH_EXE)

namespace vx {
namespace {

namespace fs = std::filesystem;

class VxpatchTest : public testing::UpdaterTest {
 protected:
  int Vxpatch(const std::string& arguments) {
    return testing::Shell(std::string(VXPATCH_EXE) + " " + arguments + " >'" + scratch_ +
                          "/out' 2>'" + scratch_ + "/err'");
  }
  std::string Errors() { return testing::ReadFile(scratch_ + "/err"); }
};

TEST_F(VxpatchTest, EngineErrorsSayWhatTheyMean) {
  const std::string old_tree = scratch_ + "/old", new_tree = scratch_ + "/new";
  testing::WriteFile(old_tree + "/data/models.bin", testing::Noise(60000, 1));
  testing::WriteFile(new_tree + "/data/models.bin", testing::Noise(60000, 1) + "more");
  const std::string patch = scratch_ + "/p.rtp";
  ASSERT_EQ(Vxpatch("build '" + old_tree + "' '" + new_tree + "' '" + patch + "'"), 0) << Errors();
  // Not on a terminal: plain progress lines, then the size and the time.
  EXPECT_NE(Errors().find(patch + ": diffing 100%\n"), std::string::npos) << Errors();
  EXPECT_TRUE(
      std::regex_search(Errors(), std::regex(R"(p\.rtp: \d+ bytes; 1 changed, .*; \d+\.\d s\n$)")))
      << Errors();

  fs::copy(old_tree, scratch_ + "/game", fs::copy_options::recursive);
  ASSERT_EQ(Vxpatch("apply '" + scratch_ + "/game' '" + patch + "'"), 0) << Errors();
  // A second time: the folder is past the version the patch starts from.
  EXPECT_EQ(Vxpatch("apply '" + scratch_ + "/game' '" + patch + "'"), 1);
  EXPECT_NE(Errors().find("vxpatch: ept36 wrong contents"), std::string::npos) << Errors();
  EXPECT_NE(Errors().find("vxpatch: ept36: a file does not hold what the patch was built from: "
                          "the folder is most likely not at the version the patch starts from"),
            std::string::npos)
      << Errors();

  testing::WriteFile(scratch_ + "/junk.rtp", "not a patch at all");
  for (const std::string& command : {"info '" + scratch_ + "/junk.rtp'",
                                     "apply '" + scratch_ + "/game' '" + scratch_ + "/junk.rtp'"}) {
    EXPECT_EQ(Vxpatch(command), 1) << command;
    EXPECT_NE(Errors().find("vxpatch: ept9: this is not a patch file of this engine, or it is "
                            "damaged"),
              std::string::npos)
        << Errors();
  }
  EXPECT_EQ(Vxpatch("apply '" + scratch_ + "/none' '" + patch + "'"), 1);
  EXPECT_NE(Errors().find("vxpatch: ept4: the folder to patch does not exist"), std::string::npos)
      << Errors();
}

// The README lists every number the engine gives, with the same words.
TEST(VxpatchReadmeTest, ListsEveryErrorNumberWithItsMeaning) {
  const std::string readme = testing::ReadFile(std::string(VX_SOURCE_DIR) + "/README.md");
  const size_t start = readme.find("| number | meaning |");
  ASSERT_NE(start, std::string::npos);
  const std::string table = readme.substr(start, readme.find("\n\n", start) - start + 1);
  for (uint32_t code = 0; code < 100; ++code) {
    const std::string sentence(vxpatch::ErrorSentence(code));
    const std::string row = "| " + std::to_string(code) + " | ";
    if (sentence.empty()) {
      EXPECT_EQ(table.find("\n" + row), std::string::npos) << code;
    } else {
      EXPECT_NE(table.find("\n" + row + sentence + " |\n"), std::string::npos) << code;
    }
  }
}

}  // namespace
}  // namespace vx

#endif
