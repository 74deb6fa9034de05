/*
 * DownloadWriter takes a download in blocks, writes it to a file and, on request, computes its MD5
 * along the way; the digest is read after Close. The tests compare file and digest with the source
 * data and check that a write error is not lost. ParseChecksumText, which reads an expected
 * checksum, is tested here too.
 */
#include "network/download_writer.h"
#include "patching/checksums.h"

#include <gtest/gtest.h>

#include "tests/support/updater_test.h"

namespace vx {
namespace {

class DownloadWriterTest : public testing::UpdaterTest {};

// The reference digest is taken over the data in a single update, so it does not depend on how the
// writer splits its blocks.
platform::Md5Digest DigestOf(const std::string& data) {
  auto md5 = platform::Digest().NewMd5();
  md5->Update(data.data(), data.size());
  return md5->Final();
}

// The text must start with 32 hexadecimal digits in either letter case. What follows them is
// ignored, but 31 digits or a wrong character among the 32 make it fail.
TEST(ExpectedMd5Test, SixteenHexPairsAtTheStart) {
  platform::Md5Digest digest{};
  EXPECT_TRUE(ParseChecksumText("0123456789abcdefABCDEF0123456789", &digest));
  EXPECT_EQ(digest[0], 0x01);
  EXPECT_EQ(digest[15], 0x89);
  EXPECT_EQ(ChecksumText(digest, true), "0123456789ABCDEFABCDEF0123456789");
  EXPECT_TRUE(ParseChecksumText("0123456789abcdefABCDEF0123456789 trailing", &digest));
  EXPECT_FALSE(ParseChecksumText("", &digest));
  EXPECT_FALSE(ParseChecksumText("0123456789abcdefABCDEF012345678", &digest));
  EXPECT_FALSE(ParseChecksumText("0123456789abcdefABCDEF01234567xx", &digest));
}

TEST_F(DownloadWriterTest, BlocksReachTheFileAndTheChecksumWhole) {
  // The size is 1280 blocks of 4096 bytes plus 123, so the last piece is a partial one that must
  // have reached the file by the end of Close.
  std::string data(5 * 1048576 + 123, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + i / 7);
  DownloadWriter writer(platform::Files().Open("out.bin", platform::OpenMode::kWriteTruncate),
                        /*hash=*/true);
  for (size_t at = 0; at < data.size(); at += 4096) {
    ASSERT_TRUE(writer.Write(data.data() + at, std::min<size_t>(4096, data.size() - at)));
  }
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(Read("out.bin"), data);
  EXPECT_EQ(writer.digest(), DigestOf(data));
}

TEST_F(DownloadWriterTest, AFailedWriteFailsTheRestAndTheClose) {
  files_.FailWritesAfter(1048576);
  DownloadWriter writer(platform::Files().Open("out.bin", platform::OpenMode::kWriteTruncate),
                        /*hash=*/true);
  std::string block(4096, 'x');
  bool ok = true;
  // An error may show up later than the block that caused it. 600 blocks are about 2.3 MiB, enough
  // to complete the second piece of 1 MiB, which needs 512.
  for (int i = 0; i < 600 && ok; ++i) ok = writer.Write(block.data(), block.size());
  EXPECT_FALSE(ok);  // the second piece of 1 MiB did not fit
  EXPECT_FALSE(writer.Write(block.data(), block.size()));
  EXPECT_FALSE(writer.Close());
}

}  // namespace
}  // namespace vx
