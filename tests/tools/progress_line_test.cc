// Progress of long toolkit work: one line drawn again in place on a terminal,
// plain lines at each phase and quarter elsewhere, and the release command's
// account of each patch.
#include "tools/cli/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "tests/publish/publish_fixture.h"

namespace vx {
namespace {

// What a ProgressLine wrote, captured in memory.
class Captured {
 public:
  Captured() : file_(open_memstream(&data_, &size_)) {}
  ~Captured() {
    // The stream's buffer belongs to the caller, but may be freed only once fclose has finished
    // with it.
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    // data_ and size_ are current only after a flush. The returned copy stays valid when later
    // writes move the buffer.
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  // Both stand before file_ because members are initialized in this order: open_memstream receives
  // their addresses, and initializers that ran after it could overwrite what it stored.
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

TEST(ProgressLineTest, PlainLinesAtEachPhaseAndQuarter) {
  Captured out;
  {
    tools::ProgressLine progress(out.file(), /*terminal=*/false);
    // Nine calls, 12.5% apart, give five lines: 2 of 8 reaches 25% and prints, while 3 of 8 is
    // still in the same quarter and prints nothing.
    for (uint64_t done = 0; done <= 8; ++done) progress.Show("a.rtp", "diffing", done, 8);
    // A new phase reports its own 0%, though the file is the same.
    progress.Show("a.rtp", "writing", 0, 1);
    progress.Print(out.file(), "a line of the log");
  }
  EXPECT_EQ(out.text(),
            "a.rtp: diffing 0%\na.rtp: diffing 25%\na.rtp: diffing 50%\na.rtp: diffing 75%\n"
            "a.rtp: diffing 100%\na.rtp: writing 0%\na line of the log\n");
}

TEST(ProgressLineTest, OneLineOnATerminalThatMakesWayForTheLog) {
  Captured out;
  {
    // The inner block destroys the ProgressLine before the text is read, since the last erase
    // checked below is written when it goes.
    tools::ProgressLine progress(out.file(), /*terminal=*/true);
    progress.Show("a.rtp", "diffing", 1, 4);
    progress.Show("a.rtp", "diffing", 1, 4);  // nothing changed: not drawn again
    progress.Print(out.file(), "log");
    progress.Show(std::string(100, 'n') + ".rtp", "writing", 0, 1);
  }
  // Back to the first column, then the terminal's sequence that clears the whole line.
  const std::string erase = "\r\x1b[2K";
  const std::string text = out.text();
  // The first drawing, its removal for the log line, the same drawing put back, and the erase that
  // precedes the long name. A second drawing from the repeated Show would break this match.
  const std::string start = erase + "a.rtp: diffing  25% (1/4)" + erase + "log\n" + erase +
                            "a.rtp: diffing  25% (1/4)" + erase;
  ASSERT_EQ(text.substr(0, start.size()), start);
  // A name too long for the terminal loses its beginning, so the line fits.
  const std::string last = text.substr(start.size(), text.size() - start.size() - erase.size());
  // The fixed end ".rtp: writing   0% (0/1)" takes 24 columns and the dots 3, which leaves 52 of
  // the 100 n's.
  EXPECT_EQ(last.size(), 79u);
  EXPECT_TRUE(std::regex_match(last, std::regex(R"(\.\.\.n+\.rtp: writing   0% \(0/1\))"))) << last;
  EXPECT_EQ(text.substr(text.size() - erase.size()), erase);  // cleared at the end
}

TEST(ProgressLineTest, Durations) {
  EXPECT_EQ(tools::DurationText(0.04), "0.0 s");
  EXPECT_EQ(tools::DurationText(12.34), "12.3 s");
  // 245.2 is 4 times 60 plus 5.2; with minutes shown, the seconds have two digits and no tenths.
  EXPECT_EQ(tools::DurationText(245.2), "4 min 05 s");
}

#if defined(VXPUBLISH_EXE)
class ReleaseCommandTest : public testing::PublishTest {};

TEST_F(ReleaseCommandTest, TellsHowFarItIsAndWhatEachPatchCost) {
  // Two versions make one step between them. The patch's name joins version and build without the
  // dot: 1.10 with 1115 gives 1101115, and 1.11 with 1200 gives 1111200.
  const std::string description =
      WriteDescription("sites = [\"http://127.0.0.1/\"]\n" + UpdaterSection() +
                       GameSection({MakeTree("1.10", "1115"), MakeTree("1.11", "1200")}));
  // Standard output goes to a file here, so the progress arrives as plain lines that can be
  // searched.
  ASSERT_EQ(testing::Shell(std::string(VXPUBLISH_EXE) + " release '" + description + "' '" +
                           scratch_ + "/root' >'" + scratch_ + "/out' 2>'" + scratch_ + "/err'"),
            0)
      << testing::ReadFile(scratch_ + "/err");
  const std::string out = testing::ReadFile(scratch_ + "/out");
  EXPECT_NE(out.find("vxm2_pcx1_english_from1101115_to1111200.rtp: diffing 100%\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(std::regex_search(
      out, std::regex(R"(patch vxm2_pcx1_english_from1101115_to1111200\.zip: 3 changed, 1 added, )"
                      R"(1 deleted, engine patch \d+ bytes, archive \d+ bytes, \d+\.\d s\n)")))
      << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(\ndone in \d+\.\d s\n$)"))) << out;
  EXPECT_EQ(testing::ReadFile(scratch_ + "/err"), "");
}
#endif

}  // namespace
}  // namespace vx
