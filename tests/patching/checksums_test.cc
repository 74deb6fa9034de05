/*
 * Checks how files are compared with an expected MD5 text, how the details of a patched file are
 * reported, and how known game builds are recognised by digest. The first group hashes real bytes
 * in a scratch folder. The build tests replace the digest service by one that reads the digest
 * from the file's own text, so a small file can pose as any executable. Return values alone are
 * often ambiguous here, so the tests also look at the output text, the count of file opens, the
 * logged lines or the marker file.
 */
#include "patching/checksums.h"

#include <gtest/gtest.h>

#include "platform/digest.h"
#include "records/installation_context.h"
#include "records/session_flags.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

constexpr char kAbcMd5[] = "900150983cd24fb0d6963f7d28e17f72";  // RFC 1321: "abc"
constexpr char kEmptyMd5[] = "d41d8cd98f00b204e9800998ecf8427e";

class ChecksumTest : public testing::UpdaterTest {};

// Only the first 32 characters of the expected text count, so whatever trails them is ignored. The
// output is the file's own digest in upper case, written on a mismatch as well.
TEST_F(ChecksumTest, VerifyComparesDigestBytesInEitherCase) {
  Put("abc.bin", "abc");
  std::string out;
  EXPECT_EQ(VerifyFileChecksum("abc.bin", kAbcMd5, &out), 1);
  EXPECT_EQ(out, "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(VerifyFileChecksum("abc.bin", "900150983CD24FB0D6963F7D28E17F72", &out), 1);
  EXPECT_EQ(VerifyFileChecksum("abc.bin", std::string(kAbcMd5) + "ffff trailing", &out), 1);
  EXPECT_EQ(VerifyFileChecksum("abc.bin", kEmptyMd5, &out), 0);
  EXPECT_EQ(out, "900150983CD24FB0D6963F7D28E17F72");
}

// Empty text, a non-hex digit, 31 digits and a space inside 32 characters each switch the check
// off. The result is then 1, the same as for a match, even though the file does not exist; the
// unchanged open count shows that it was not looked for.
TEST_F(ChecksumTest, MalformedExpectedTextMeansNoCheckAndLeavesTheFileAlone) {
  const char* cases[] = {"", "z00150983cd24fb0d6963f7d28e17f72", "900150983cd24fb0d6963f7d28e17f7",
                         "90 150983cd24fb0d6963f7d28e17f72"};
  for (const char* expected : cases) {
    std::string out = "untouched";
    int opens = files_.opens;
    EXPECT_EQ(VerifyFileChecksum("missing.bin", expected, &out), 1) << expected;
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(files_.opens, opens);
  }
}

// A result of 0 from VerifyFileChecksum means either a mismatch or an unreadable file, and only
// the output text tells them apart.
TEST_F(ChecksumTest, MissingFileGivesTheFailureText) {
  std::string out;
  EXPECT_EQ(VerifyFileChecksum("missing.bin", kAbcMd5, &out), 0);
  EXPECT_EQ(out, "Could not open file.");
  EXPECT_EQ(GetFileChecksum("missing.bin", &out), 0);
  EXPECT_EQ(out, "Could not open file.");
}

TEST_F(ChecksumTest, GetFileChecksumIsLowerCaseAndStreamsLargeFiles) {
  Put("empty.bin", "");
  std::string out;
  EXPECT_EQ(GetFileChecksum("empty.bin", &out), 1);
  EXPECT_EQ(out, kEmptyMd5);
  // Several 16 KiB blocks and a partial one, checked against the md5sum tool.
  std::string big;
  // 100000 bytes make six blocks of 16384 and a rest of 1696. The pattern shifts by one every 256
  // bytes, so neighbouring blocks differ.
  for (int i = 0; i < 100000; ++i) big += static_cast<char>(i * 7 + i / 256);
  Put("big.bin", big);
  ASSERT_EQ(testing::Shell("md5sum big.bin | cut -c1-32 > big.md5"), 0);
  EXPECT_EQ(GetFileChecksum("big.bin", &out), 1);
  // The file made by cut ends in a newline, which the digest text lacks.
  EXPECT_EQ(out + "\n", Read("big.md5"));
}

// The folder and the file name are given with backslashes, while the reported path has forward
// slashes.
TEST_F(ChecksumTest, ReportNamesPathSizeAndChecksumOfTheCurrentFile) {
  g_install.InstallFolder = root_ + "\\";
  Put("data/abc.bin", "abc");
  g_CurrentPatchedFile = "data\\abc.bin";
  ReportPatchedFileDetails();
  std::string path = root_ + "/data/abc.bin";
  EXPECT_EQ(window_.texts(), (std::vector<std::string>{path, "File Size: 3",
                                                       std::string("File CheckSum: ") + kAbcMd5}));
  for (const auto& line : window_.lines()) EXPECT_EQ(line.colour, kRed);

  g_session.DebugMode = true;
  g_CurrentPatchedFile = "gone.bin";
  ReportPatchedFileDetails();
  EXPECT_TRUE(window_.HasLine("Unable to determine checksum for file: " + root_ + "/gone.bin"));
  // A missing file must give the message alone, not a size of 0 that looks like an empty file.
  EXPECT_FALSE(window_.HasLine("File Size: 0"));
}

// The built-in builds cannot be reproduced byte for byte, so the digest is
// faked: a file whose text is 32 hex digits has that digest.
class HexDigests : public platform::Digests {
  class Md5 : public platform::Md5 {
   public:
    void Update(const void* data, size_t size) override {
      text_.append(static_cast<const char*>(data), size);
    }
    // Turns each pair of digits into a byte: text starting "1146" gives 17, then 70. Text shorter
    // than 32 digits leaves the remaining bytes zero, and a pair that does not start with a hex
    // digit makes stoi throw.
    platform::Md5Digest Final() override {
      platform::Md5Digest digest{};
      for (size_t i = 0; i < 16 && 2 * i + 1 < text_.size(); ++i) {
        digest[i] = static_cast<uint8_t>(std::stoi(text_.substr(2 * i, 2), nullptr, 16));
      }
      return digest;
    }
    std::string text_;
  };

 public:
  std::unique_ptr<platform::Md5> NewMd5() override { return std::make_unique<Md5>(); }
};

class KnownBuildTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    g_session.DebugMode = true;
  }
  HexDigests digests_;
  // Declared after digests_, so it is destroyed first and the service does not outlive the object
  // it points to.
  platform::ScopedService<platform::Digests> use_digests_{platform::DigestSlot(), &digests_};
};

// Patching is refused only when both digests belong to the same release. The first two rows are
// such pairs, one in upper and one in lower case; the fourth mixes the main file of the first with
// the AMD file of the second and stays patchable.
TEST_F(KnownBuildTest, PackagedBuildNeedsBothExecutablesOfOneRelease) {
  struct Case {
    const char* main;
    const char* amd;
    bool patchable;
  } cases[] = {
      {"11465655E05131F9452437551BD96351", "8DFCBFE214CE8172AC1572C1AE2C07FA", false},
      {"80f218f42cd2b06ceb6d07c63889c847", "7d47a36a5814737ae37a0b2c148ed4d5", false},
      {"11465655E05131F9452437551BD96351", "00000000000000000000000000000000", true},
      {"11465655E05131F9452437551BD96351", "7d47a36a5814737ae37a0b2c148ed4d5", true},
      {"00000000000000000000000000000000", "00000000000000000000000000000000", true},
  };
  for (const auto& c : cases) {
    Put("vxm2main.exe", c.main);
    Put("vxm2main_amdxp.exe", c.amd);
    EXPECT_EQ(CheckPackagedBuilds(), c.patchable) << c.main << " " << c.amd;
  }
  EXPECT_TRUE(window_.HasLine("Packaged version of vxm2main.exe found.", kYellow));
  EXPECT_TRUE(window_.HasLine("Packaged version of ZENK AMD found.", kYellow));
}

// The result is true in all three steps, so the marker file is what tells them apart. An unknown
// build neither creates nor changes it; a recognised AMD executable is enough to set it to "1",
// even over a read-only file and with an unknown main executable.
TEST_F(KnownBuildTest, UnpackedBuildWritesTheMarkerAndOthersLeaveItAlone) {
  Put("vxm2main.exe", "00000000000000000000000000000000");
  EXPECT_TRUE(MarkUnpackedBuild());
  EXPECT_FALSE(Exists("vxm2bpg.ini"));
  Put("vxm2bpg.ini", "kept");
  EXPECT_TRUE(MarkUnpackedBuild());
  EXPECT_EQ(Read("vxm2bpg.ini"), "kept");

  Put("vxm2main_amdxp.exe", "BBE3B890ED2019C2C6E8B385028D08DA");
  files_.SetReadOnly(root_ + "/vxm2bpg.ini");
  EXPECT_TRUE(MarkUnpackedBuild());
  EXPECT_EQ(Read("vxm2bpg.ini"), "1");
  EXPECT_TRUE(window_.HasLine("Unpacked version of vxm2main_amdxp.exe found.", kYellow));
}

}  // namespace
}  // namespace vx
