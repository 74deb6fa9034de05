// The compressor command refuses to write its copy over the file it reads,
// whatever name reaches that file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/updater_test.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

constexpr char kInput[] = "the input, which must survive";

class VxcompressTest : public testing::UpdaterTest {
 protected:
  // a.txt, with a second name hard.txt and a link soft.txt to it, afresh.
  void MakeInput() {
    for (const char* name : {"a.txt", "hard.txt", "soft.txt", "copy.tx_"})
      fs::remove(root_ + "/" + name);
    Put("a.txt", kInput);
    fs::create_hard_link(root_ + "/a.txt", root_ + "/hard.txt");
    fs::create_symlink("a.txt", root_ + "/soft.txt");
  }
  int Compress(const std::string& arguments) {
    return testing::Shell("cd '" + root_ + "' && '" VXCOMPRESS_EXE "' " + arguments +
                          " >/dev/null 2>'" + scratch_ + "/err'");
  }
};

TEST_F(VxcompressTest, NeverWritesOverItsInput) {
  for (const char* arguments :
       {"-o a.txt a.txt", "-o ./a.txt a.txt", "-o a.txt ./a.txt", "-o sub/../a.txt a.txt",
        "-o hard.txt a.txt", "-o soft.txt a.txt", "-o a.txt soft.txt"}) {
    fs::create_directories(root_ + "/sub");
    MakeInput();
    EXPECT_NE(Compress(arguments), 0) << arguments;
    EXPECT_EQ(Read("a.txt"), kInput) << arguments;
    EXPECT_EQ(Read("hard.txt"), kInput) << arguments;
    EXPECT_TRUE(fs::is_symlink(root_ + "/soft.txt")) << arguments;
  }
  MakeInput();
  EXPECT_EQ(Compress("-o a.txt a.txt"), 1);
  std::ifstream err(scratch_ + "/err");
  std::string message(std::istreambuf_iterator<char>(err), {});
  EXPECT_EQ(message, "vxcompress: a.txt: the compressed name is the file itself\n");
  EXPECT_EQ(Compress("-o copy.tx_ soft.txt"), 0);  // a link is fine to read from
  EXPECT_EQ(Read("a.txt"), kInput);
  EXPECT_TRUE(Exists("copy.tx_"));
}

}  // namespace
}  // namespace vx
