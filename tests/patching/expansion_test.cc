/*
 * Checks how SZDD files are expanded, how failed attempts are retried and reported, and what the
 * publisher's compressor writes. Input made by mscompress or szdd::Compress goes through
 * UncompressFile, whose result is the byte count or a negative error; the tests then look at the
 * destination and at whether the source is gone or kept. ExpansionTest supplies the temp folder
 * and a SleepRecorder, so the retry test sees the waits without spending them. FailingReads feeds
 * the copy step directly with a file that breaks part-way.
 */
#include "patching/expansion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "diagnostics/language.h"
#include "patching/retry.h"
#include "platform/lz.h"
#include "records/installation_context.h"
#include "records/session_flags.h"
#include "tests/support/forwarding_system.h"
#include "tests/support/updater_test.h"
#include "tools/compress/szdd_encoder.h"

namespace vx {
namespace {

using testing::Shell;

constexpr char kStub[] = "the stub, version 2.0";

// The seed fixes the bytes, so each run tests the same data. Such data hardly compresses, the
// opposite of what Repetitive gives.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string Repetitive(size_t size) {
  const std::string unit = "Vexmoor 2 data block; every line alike but for its number ";
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += unit + std::to_string(i % 97) + "\n";
  text.resize(size);
  return text;
}

// The real system, except that sleeping only records the wait and runs a hook.
class SleepRecorder : public testing::ForwardingSystem {
 public:
  std::vector<uint32_t> waits;
  std::function<void()> on_sleep;

  void Sleep(uint32_t milliseconds) override {
    // The wait is recorded before the hook runs, so during the second wait the hook already sees
    // two entries.
    waits.push_back(milliseconds);
    if (on_sleep) on_sleep();
  }
};

class ExpansionTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    std::filesystem::create_directories(root_ + "/temp");
  }

  // Compresses `contents` with Debian's mscompress; returns the compressed
  // file's path below the game folder ("<relative>_").
  std::string MsCompress(const std::string& relative, const std::string& contents) {
    Put(relative, contents);
    // The original is removed so that only the compressed file is left to be found. The path
    // stands in single quotes and must not contain one. ASSERT_EQ would not compile here, since it
    // needs a function returning void.
    EXPECT_EQ(Shell("cd '" + root_ + "' && mscompress '" + relative + "' && rm '" + relative + "'"),
              0);
    return relative + "_";
  }

  SleepRecorder sleeper_;
};

TEST_F(ExpansionTest, CompressedFilesExpandAndTheSourceGoes) {
  // (mscompress garbles files under 16 bytes, so the tiny cases are left to
  // our own compressor below.)
  const std::string inputs[] = {"sixteen bytes ok", "hello hello hello hello\n",
                                RandomBytes(100000, 1), Repetitive(1 << 20)};
  g_session.DebugMode = true;
  for (const std::string& original : inputs) {
    SCOPED_TRACE(original.size());
    std::string source = MsCompress("temp/vxupdate.ne", original);
    // Game notation, and a letter case that only a case-blind lookup finds.
    EXPECT_EQ(UncompressFile("TEMP\\VXUPDATE.NE_", "vxupdate.new"),
              static_cast<int32_t>(original.size()));
    EXPECT_EQ(Read("vxupdate.new"), original);
    EXPECT_FALSE(Exists(source));
    EXPECT_TRUE(window_.HasLine("Decompressing file: vxupdate.new", kYellow));
  }
}

TEST_F(ExpansionTest, FilesThatAreNotCompressedAreCopiedUnchanged) {
  // Shorter than the signature, a signature cut short, and an ordinary file.
  const std::string inputs[] = {"", "SZ", std::string(platform::kSzddMagic, 7),
                                "MZ plain executable" + RandomBytes(70000, 2)};
  for (const std::string& original : inputs) {
    SCOPED_TRACE(original.size());
    // The name ends in an underscore in each case, so the bytes and not the name decide whether to
    // expand. The empty file returns 0, which is a success: its source is deleted too.
    Put("temp/patchw32.dl_", original);
    EXPECT_EQ(UncompressFile("temp\\patchw32.dl_", "Patchw32.dll"),
              static_cast<int32_t>(original.size()));
    EXPECT_EQ(Read("Patchw32.dll"), original);
    EXPECT_FALSE(Exists("temp/patchw32.dl_"));
  }
}

TEST_F(ExpansionTest, ReadOnlyDestinationIsReplaced) {
  Put("utils/vxm2stub.exe", "old stub");
  ASSERT_TRUE(platform::Files().SetReadOnly("utils/vxm2stub.exe"));
  std::string source = MsCompress("temp/vxm2stub.ex", "new stub, a little longer");
  EXPECT_EQ(UncompressFile(source, "utils\\vxm2stub.exe"), 25);
  EXPECT_EQ(Read("utils/vxm2stub.exe"), "new stub, a little longer");
  EXPECT_TRUE(platform::Files().FindFiles("utils\\*.vxpart").empty());
}

TEST_F(ExpansionTest, MissingSourceGivesBadInHandleAndAnEmptyNewDestination) {
  // A destination that did not exist is left behind empty, so its presence does not prove success;
  // only the result does.
  EXPECT_EQ(UncompressFile("temp\\missing.ex_", "fresh.exe"), platform::kLzErrorBadInHandle);
  EXPECT_FALSE(Exists("temp/missing.ex_"));
  EXPECT_TRUE(Exists("fresh.exe"));
  EXPECT_EQ(Read("fresh.exe"), "");
  // An existing destination keeps its contents: it is only ever replaced whole.
  Put("kept.exe", "working program");
  EXPECT_EQ(UncompressFile("temp\\missing.ex_", "kept.exe"), platform::kLzErrorBadInHandle);
  EXPECT_EQ(Read("kept.exe"), "working program");
  EXPECT_TRUE(platform::Files().FindFiles("*.vxpart").empty());
}

TEST_F(ExpansionTest, UncreatableDestinationGivesBadOutHandleAndKeepsTheSource) {
  std::string source = MsCompress("temp/vxm2stub.ex", kStub);
  // The destination's folder is not created on demand, which is what makes the open fail.
  EXPECT_EQ(UncompressFile(source, "nofolder\\vxm2stub.exe"), platform::kLzErrorBadOutHandle);
  EXPECT_TRUE(Exists(source));
}

TEST_F(ExpansionTest, WriteFailureKeepsSourceAndTheOldFile) {
  Put("Patchw32.dll", "old engine");
  std::string source = MsCompress("temp/patchw32.dl", Repetitive(50000));
  // Set once both files are in place. The expanded text has 50000 bytes, so the failure comes
  // after part of the output has been written, when a direct overwrite would already have ruined
  // the old file.
  files_.FailWritesAfter(4096);
  EXPECT_EQ(UncompressFile(source, "Patchw32.dll"), platform::kLzErrorWrite);
  files_.FailWritesAfter(-1);
  EXPECT_TRUE(Exists(source));
  EXPECT_EQ(Read("Patchw32.dll"), "old engine");
  EXPECT_TRUE(platform::Files().FindFiles("*.vxpart").empty());
}

TEST_F(ExpansionTest, DamagedCompressedFilesFailWithoutHarm) {
  std::string good = szdd::Compress(Repetitive(30000) + RandomBytes(3000, 3), 'e');
  std::string wrong_method = good;
  wrong_method[8] = 'B';
  // The header has 14 bytes: the signature, the method at index 8, the missing letter at 9 and
  // four length bytes. Cutting after 11 therefore leaves one length byte. Data beyond the end is
  // an error as well, not ignored. The junk literal is split because "\x01e" would be read as a
  // single hex escape.
  struct Case {
    const char* name;
    std::string bytes;
    int32_t result;
  } cases[] = {
      {"cut inside the header", good.substr(0, 11), platform::kLzErrorRead},
      {"cut inside the data", good.substr(0, good.size() / 2), platform::kLzErrorRead},
      {"junk behind the data",
       good + "\x01"
              "extra",
       platform::kLzErrorRead},
      {"unknown method", wrong_method, platform::kLzErrorUnknownAlg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("temp/vxupdate.ne_", c.bytes);
    EXPECT_EQ(UncompressFile("temp\\vxupdate.ne_", "vxupdate.new"), c.result);
    EXPECT_TRUE(Exists("temp/vxupdate.ne_"));
  }
}

// A file that fails to read once `good` bytes have been read.
class FailingReads : public platform::File {
 public:
  FailingReads(std::string data, size_t good) : data_(std::move(data)), good_(good) {}
  int64_t Read(void* buffer, size_t size) override {
    if (position_ >= good_) return -1;
    // Never reads across the limit: with good_ at 20, two requests for 16 bytes give 16 and then
    // 4, and the next one fails.
    size_t n = std::min({size, good_ - position_, data_.size() - position_});
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return static_cast<int64_t>(n);
  }
  bool Write(const void*, size_t) override { return false; }
  // The limit is an offset, not a running total: after a seek back to 0 the first good_ bytes can
  // be read again.
  bool Seek(uint64_t offset) override {
    position_ = static_cast<size_t>(offset);
    return true;
  }
  // Reports the full length, so the damage shows only when a read fails.
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  bool Sync() override { return true; }

 private:
  std::string data_;
  size_t good_;
  size_t position_ = 0;
};

TEST_F(ExpansionTest, ReadFailuresAreReadErrors) {
  std::string plain = RandomBytes(200000, 5);
  std::string compressed = szdd::Compress(Repetitive(200000), 'e');
  for (const std::string* data : {&plain, &compressed}) {
    // The limits fall before the first byte, inside the 8-byte signature, just behind the 14-byte
    // header and in the middle of the data. At 4, the failed read must not be mistaken for a short
    // uncompressed file, which would be copied as it is.
    for (size_t good : {size_t{0}, size_t{4}, size_t{20}, data->size() / 2}) {
      SCOPED_TRACE(good);
      FailingReads source(*data, good);
      auto out = platform::Files().Open("out.bin", platform::OpenMode::kWriteTruncate);
      ASSERT_TRUE(out);
      EXPECT_EQ(platform::Lz().Copy(source, *out), platform::kLzErrorRead);
    }
  }
}

TEST_F(ExpansionTest, OverlongPathsAreRefusedBeforeAnythingIsTouched) {
  const std::string long_name(200, 'a');
  Put("temp/short.ex_", "data");
  // The error tells which path was too long: the source here has 205 characters, the destination
  // in the next call 200.
  EXPECT_EQ(UncompressFile("temp\\" + long_name, "short.exe"), platform::kLzErrorBadInHandle);
  EXPECT_EQ(UncompressFile("temp\\short.ex_", long_name), platform::kLzErrorBadOutHandle);
  EXPECT_FALSE(Exists("short.exe"));
  EXPECT_FALSE(Exists(long_name));
  EXPECT_TRUE(Exists("temp/short.ex_"));
  // 199 characters still fit.
  const std::string fits = "temp/" + std::string(194, 'b');
  Put(fits, "data");
  EXPECT_EQ(UncompressFile(fits, "short.exe"), 4);
}

TEST_F(ExpansionTest, RetriesWaitTheFixedTimesAndReportTheLastResult) {
  std::string source = MsCompress("temp/vxm2stub.ex", kStub);
  EXPECT_EQ(UncompressFileWithRetries(source, "utils\\vxm2stub.exe"),
            platform::kLzErrorBadOutHandle);
  // The utils folder does not exist yet, so every attempt fails and the whole list of waits is
  // used, two seconds in all.
  EXPECT_EQ(sleeper_.waits, (std::vector<uint32_t>{500, 500, 1000}));

  // The folder appears during the second wait: the third attempt succeeds.
  sleeper_.waits.clear();
  sleeper_.on_sleep = [&] {
    if (sleeper_.waits.size() == 2) std::filesystem::create_directories(root_ + "/utils");
  };
  EXPECT_EQ(UncompressFileWithRetries(source, "utils\\vxm2stub.exe"), 21);
  EXPECT_EQ(sleeper_.waits, (std::vector<uint32_t>{500, 500}));
  EXPECT_EQ(Read("utils/vxm2stub.exe"), kStub);

  sleeper_.waits.clear();
  int attempts = 0;
  // The action would succeed only on its sixth call. Two waits allow three attempts, with no wait
  // after the last one.
  EXPECT_FALSE(RetryWithWaits(kCopyRetryWaits, [&] { return ++attempts > 5; }));
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(sleeper_.waits, (std::vector<uint32_t>{500, 500}));
}

TEST_F(ExpansionTest, ResultsAreReportedByName) {
  struct Line {
    std::string text;
    uint32_t colour;
  };
  const std::string failed = GetMessageText(2114) + "temp\\vxupdate.ne_";
  // Zero and positive results are successes. Only -2 depends on the beta flag: an ordinary client
  // gets the error name in yellow and message 2066 in red, a beta client just the name in red. A
  // code without a name is shown as a number.
  struct Case {
    int32_t result;
    bool beta;
    std::vector<Line> lines;
  } cases[] = {
      {0, false, {{"UncompressFile uncompressed successfully.", kYellow}}},
      {12345, true, {{"UncompressFile uncompressed successfully.", kYellow}}},
      {-1, false, {{failed, kRed}, {"LZERROR_BADINHANDLE", kRed}}},
      {-2,
       false,
       {{failed, kRed}, {"LZERROR_BADOUTHANDLE", kYellow}, {GetMessageText(2066), kRed}}},
      {-2, true, {{failed, kRed}, {"LZERROR_BADOUTHANDLE", kRed}}},
      {-3, false, {{failed, kRed}, {"LZERROR_READ", kRed}}},
      {-4, true, {{failed, kRed}, {"LZERROR_WRITE", kRed}}},
      {-5, false, {{failed, kRed}, {"LZERROR_GLOBALLOC", kRed}}},
      {-6, false, {{failed, kRed}, {"LZERROR_GLOBLOCK", kRed}}},
      {-8, false, {{failed, kRed}, {"Unknown LZ error -8", kRed}}},
  };
  g_session.DebugMode = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    // A new window for each case keeps the lines of earlier cases out of the count.
    testing::RecordingWindow window;
    g_install.BetaClient = c.beta;
    ReportUncompressResult(c.result, "temp\\vxupdate.ne_");
    auto lines = window.lines();
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].text, c.lines[i].text);
      EXPECT_EQ(lines[i].colour, c.lines[i].colour);
    }
  }

  // Outside debug mode only the ordinary lines remain.
  g_session.DebugMode = false;
  g_install.BetaClient = false;
  ReportUncompressResult(-2, "temp\\vxupdate.ne_");
  // Compared with the same result in the table, only the line with the error name is gone.
  EXPECT_EQ(window_.texts(), (std::vector<std::string>{failed, GetMessageText(2066)}));
}

// --- the publisher's compressor ---------------------------------------------

TEST(SzddNames, FollowTheCompressRenamingRule) {
  // The rows fit a count from the first dot of the file name, not the last. With three or more
  // characters after it, the final one gives way to the underscore and is kept in missing:
  // "tar.gz" has six and loses its z. With fewer, as in "tx", the underscore is added and missing
  // is 0.
  struct Case {
    const char* in;
    const char* out;
    char missing;
  } cases[] = {
      {"vxupdate.exe", "vxupdate.ex_", 'e'},
      {"utils/vxm2stub.exe", "utils/vxm2stub.ex_", 'e'},
      {"Patchw32.dll", "Patchw32.dl_", 'l'},
      {"updater.new", "updater.ne_", 'w'},
      {"notes.tx", "notes.tx_", 0},
      {"a.c", "a.c_", 0},
      {"readme", "readme._", 0},
      {"dir.v2\\readme", "dir.v2\\readme._", 0},
      {"archive.tar.gz", "archive.tar.g_", 'z'},
      {"data.json", "data.jso_", 'n'},
  };
  for (const Case& c : cases) {
    szdd::CompressedName name = szdd::CompressedNameFor(c.in);
    EXPECT_EQ(name.path, c.out) << c.in;
    EXPECT_EQ(name.missing, c.missing) << c.in;
  }
}

class CompressorTest : public ExpansionTest {};

TEST_F(CompressorTest, OutputExpandsWithLibmspackAndMsexpand) {
  const std::string inputs[] = {"", "a", "abcabcabcabcabcabcabcabcabcabcabcabc",
                                RandomBytes(65536, 4), Repetitive(5 << 20)};
  for (const std::string& original : inputs) {
    SCOPED_TRACE(original.size());
    std::string compressed = szdd::Compress(original, 'e');
    ASSERT_GE(compressed.size(), 14u);
    EXPECT_EQ(compressed.substr(0, 10), std::string(platform::kSzddMagic, 8) + "Ae");
    uint32_t length = 0;
    // The length is stored low byte first: 65536 is 00 00 01 00, and the third byte gives 1 << 16.
    // Without the cast to uint8_t, a byte of 0x80 or more could be sign-extended and spoil the
    // upper bits.
    for (int i = 0; i < 4; ++i)
      length |= static_cast<uint32_t>(static_cast<uint8_t>(compressed[10 + i])) << (8 * i);
    EXPECT_EQ(length, original.size());
    if (original.size() > 1000000) {
      EXPECT_LT(compressed.size(), original.size() / 4);
    }

    Put("temp/file.ex_", compressed);
    // Has to run before UncompressFile, which deletes the compressed file when it succeeds.
    ASSERT_EQ(Shell("cd '" + root_ + "' && msexpand < temp/file.ex_ > msexpand.out"), 0);
    EXPECT_TRUE(Read("msexpand.out") == original);
    EXPECT_EQ(UncompressFile("temp\\file.ex_", "file.exe"), static_cast<int32_t>(original.size()));
    EXPECT_TRUE(Read("file.exe") == original);
  }
}

TEST_F(CompressorTest, CommandNamesTheCopiesAndKeepsTheOriginals) {
  Put("vxupdate.exe", Repetitive(20000));
  Put("readme", "read me");
  std::filesystem::create_directories(scratch_ + "/out");
  // VXCOMPRESS_EXE must be a string literal, as it is joined to its neighbours at compile time.
  ASSERT_EQ(Shell("cd '" + root_ + "' && '" VXCOMPRESS_EXE "' vxupdate.exe readme > /dev/null"), 0);
  ASSERT_EQ(Shell("cd '" + root_ + "' && '" VXCOMPRESS_EXE "' -o x.dl_ readme > /dev/null"), 0);
  ASSERT_EQ(Shell("cd '" + root_ + "' && '" VXCOMPRESS_EXE "' -d '" + scratch_ +
                  "/out' vxupdate.exe > /dev/null"),
            0);
  EXPECT_EQ(Read("vxupdate.exe"), Repetitive(20000));
  // Index 9 of the header holds the letter dropped from the name, or zero when none was dropped.
  EXPECT_EQ(Read("vxupdate.ex_")[9], 'e');
  EXPECT_EQ(Read("readme._")[9], '\0');
  EXPECT_TRUE(Exists("x.dl_"));
  EXPECT_TRUE(std::filesystem::exists(scratch_ + "/out/vxupdate.ex_"));
  EXPECT_EQ(UncompressFile("vxupdate.ex_", "vxupdate.new"), 20000);
  EXPECT_EQ(Read("vxupdate.new"), Repetitive(20000));

  EXPECT_NE(Shell("cd '" + root_ + "' && '" VXCOMPRESS_EXE "' missing.exe 2> /dev/null"), 0);
  // The option takes the first name as its output, which leaves two inputs for one file; that is
  // refused with exit code 2.
  EXPECT_EQ(Shell("'" VXCOMPRESS_EXE "' -o a b c 2> /dev/null"), 2);
}

}  // namespace
}  // namespace vx
