// Version resources of real PE files: the tests' second program, whose block
// windres compiled from peer_version.rc, and the test program without one.
#include "platform/version_resource.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/scratch_folder.h"
#include "tests/windows/windows_test_support.h"

namespace vx {
namespace {

using platform::Versions;

class WinVersionTest : public testing::ScratchFolderTest {};

TEST_F(WinVersionTest, TheFixedVersionTranslationAndStringsOfAPeFile) {
  const std::string peer = testing::PeerProgram();
  platform::FixedFileVersion fixed;
  ASSERT_TRUE(Versions().QueryFixedVersion(peer, &fixed));
  EXPECT_EQ(fixed.file_version_ms, (1u << 16) | 23u);
  EXPECT_EQ(fixed.file_version_ls, (1765u << 16) | 7u);
  EXPECT_EQ(fixed.product_version_ms, (1u << 16) | 23u);
  EXPECT_EQ(fixed.product_version_ls, 0u);
  uint16_t language = 0, code_page = 0;
  ASSERT_TRUE(Versions().QueryTranslation(peer, &language, &code_page));
  EXPECT_EQ(language, 0x409);
  EXPECT_EQ(code_page, 1200);
  std::string text;
  ASSERT_TRUE(Versions().QueryString(peer, "\\StringFileInfo\\040904B0\\FileVersion", &text));
  EXPECT_EQ(text, "1.23.1765.7");
  ASSERT_TRUE(Versions().QueryString(peer, "\\StringFileInfo\\040904b0\\OriginalFilename", &text));
  EXPECT_EQ(text, "vxwinpeer.exe");
  text = "unchanged";
  EXPECT_FALSE(Versions().QueryString(peer, "\\StringFileInfo\\040904B0\\Missing", &text));
  EXPECT_EQ(text, "unchanged");
}

TEST_F(WinVersionTest, FilesWithoutABlockAndMissingFilesGiveFalse) {
  Put("vxm2main.exe", "MZ but nothing more");
  std::string own;
  ASSERT_TRUE(platform::Files().GetModuleFileName(&own));
  platform::FixedFileVersion fixed;
  fixed.file_version_ms = 42;
  for (const std::string& file :
       {std::string("vxm2main.exe"), std::string("missing.exe"), own, std::string("")}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(Versions().QueryFixedVersion(file, &fixed));
  }
  EXPECT_EQ(fixed.file_version_ms, 42u);
  // A bare name is the current folder's file, not one on the search path.
  uint16_t language = 0, code_page = 0;
  EXPECT_FALSE(Versions().QueryTranslation("kernel32.dll", &language, &code_page));
}

}  // namespace
}  // namespace vx
