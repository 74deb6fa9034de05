// LZ expansion of files that Debian's mscompress made at build time.
#include "platform/lz.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "tests/support/scratch_folder.h"
#include "tests/windows/windows_test_support.h"

namespace vx {
namespace {

using platform::Files;
using platform::OpenMode;

// Fixtures come in pairs, a plain file and its compressed form with "_" added to the name. The
// tests put bytes into the scratch folder, run them through platform::Lz().Copy by way of Expand,
// and compare the returned size or error code and the contents of "out".
class WinLzTest : public testing::ScratchFolderTest {
 protected:
  std::string Fixture(const std::string& name) {
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(testing::FixturePath(name), &bytes)) << name;
    return bytes;
  }
  // Expands the file `source` of the folder into "out"; returns the result.
  int32_t Expand(const std::string& source) {
    auto in = Files().Open(source, OpenMode::kRead);
    // Truncating clears the output of the previous Expand, so a shorter result has no old tail.
    auto out = Files().Open("out", OpenMode::kWriteTruncate);
    // 1000 is this helper's own answer for a file that would not open, not a result of the copy.
    if (!in || !out) return 1000;
    return platform::Lz().Copy(*in, *out);
  }
};

TEST_F(WinLzTest, CompressedFilesExpandAndOthersCopyUnchanged) {
  for (const char* name : {"readme.txt", "unzip.bin"}) {
    SCOPED_TRACE(name);
    const std::string original = Fixture(name);
    Put("packed", Fixture(std::string(name) + "_"));
    // Without the magic the file would be copied unchanged, and the expansion would go untested.
    ASSERT_EQ(Read("packed").compare(0, platform::kSzddMagicSize, platform::kSzddMagic), 0);
    EXPECT_EQ(Expand("packed"), static_cast<int32_t>(original.size()));
    EXPECT_TRUE(Read("out") == original);
    Put("plain", original);
    EXPECT_EQ(Expand("plain"), static_cast<int32_t>(original.size()));
    EXPECT_TRUE(Read("out") == original);
  }
  Put("empty", "");
  EXPECT_EQ(Expand("empty"), 0);
}

TEST_F(WinLzTest, DamagedFilesGiveTheLibrarysErrors) {
  const std::string packed = Fixture("readme.txt_");
  struct Case {
    const char* what;
    std::string bytes;
    int32_t result;
  };
  std::string other_method = packed;
  // In the SZDD header, 8 bytes of magic are followed by the method byte, normally 'A'.
  other_method[8] = 'B';
  std::string longer = packed;
  // The expanded length takes 4 bytes from offset 10, lowest byte first. The header is thus 14
  // bytes long, and the case cut at 12 ends inside the length.
  longer[10] = static_cast<char>(longer[10] + 1);  // the header promises one byte more
  const Case cases[] = {
      {"cut short", packed.substr(0, packed.size() / 2), platform::kLzErrorRead},
      {"header cut short", packed.substr(0, 12), platform::kLzErrorRead},
      {"length beyond the data", longer, platform::kLzErrorRead},
      {"another method", other_method, platform::kLzErrorUnknownAlg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("damaged", c.bytes);
    EXPECT_EQ(Expand("damaged"), c.result);
  }
}

}  // namespace
}  // namespace vx
