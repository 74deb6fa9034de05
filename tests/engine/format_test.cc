// The patch file reader refuses every damaged or hostile patch with the right error,
// and the small texts around it (paths, commands, journal) parse as they should.
#include "vxpatch/format.h"
#include "engine/src/journal.h"
#include "tests/engine/engine_test_util.h"
#include "vxpatch/command.h"
#include "vxpatch/paths.h"

namespace vxpatch::testing {
namespace {

TEST(PatchPathTest, NormalFormOrRefusal) {
  const std::pair<const char*, const char*> cases[] = {{"data/x.2da", "data/x.2da"},
                                                       {"data\\x.2da", "data/x.2da"},
                                                       {"a", "a"},
                                                       {"", ""},
                                                       {"/etc/passwd", ""},
                                                       {"\\x", ""},
                                                       {"../x", ""},
                                                       {"a/../../x", ""},
                                                       {"a/./b", ""},
                                                       {"a//b", ""},
                                                       {"a/", ""},
                                                       {"C:x", ""},
                                                       {"c:\\x", ""},
                                                       {"a\nb", ""},
                                                       {"x.txt:stream", ""},
                                                       {"..", ""},
                                                       {".", ""}};
  for (const auto& [path, normal] : cases) EXPECT_EQ(NormalPatchPath(path), normal) << path;
  EXPECT_EQ(NormalPatchPath(std::string(256, 'a')), "");
  EXPECT_EQ(NormalPatchPath(std::string(255, 'a')), std::string(255, 'a'));
}

TEST(CommandTest, Parses) {
  Command command;
  ASSERT_TRUE(ParseCommand("\"C:\\Games\\Vexmoor 2\" \"temp\\p 1.rtp\" -u ", &command).ok());
  EXPECT_EQ(command.target, "C:\\Games\\Vexmoor 2");
  EXPECT_EQ(command.patch, "temp\\p 1.rtp");
  EXPECT_TRUE(command.skip_new);
  ASSERT_TRUE(ParseCommand("game update.rtp", &command).ok());
  EXPECT_EQ(command.patch, "update.rtp");
  EXPECT_FALSE(command.skip_new);
  ASSERT_TRUE(ParseCommand(" \"\" \"p\" -U", &command).ok());
  EXPECT_EQ(command.target, "");
  for (const char* bad : {"", "\"a\"", "\"a\" \"b\" -x", "\"a\" \"b\" c", "\"a\" \"b", "-u -u"}) {
    Status status = ParseCommand(bad, &command);
    EXPECT_EQ(status.code, kBadCommand) << bad;
  }
}

TEST(CommandTest, GamePathsAreFoundWithoutRegardToCase) {
  const std::string root = MakeTempFolder("resolve");
  fs::create_directories(root + "/Games/Vexmoor 2");
  EXPECT_EQ(ResolveGamePath(root + "\\games\\VEXMOOR 2"), root + "/Games/Vexmoor 2");
  EXPECT_EQ(ResolveGamePath(root + "/games/new/x"), root + "/Games/new/x");
  fs::remove_all(root);
}

// A well-formed patch with one changed file, one added, one deleted, folders.
std::vector<Entry> SampleEntries() {
  Entry change;
  change.op = Op::kChange;
  change.path = "data/x.2da";
  change.old_size = 100;
  change.new_size = 50;
  change.segments = {{Method::kZstd, 0, 100, 50, 10, 0}};
  Entry add;
  add.op = Op::kAdd;
  add.path = "data/new.txt";
  add.new_size = 20;
  add.flags = kFlagExecutable;
  add.segments = {{Method::kZstd, 0, 0, 20, 5, 0}};
  Entry remove;
  remove.op = Op::kDeleteFile;
  remove.path = "old.txt";
  remove.old_size = 7;
  Entry folder;
  folder.op = Op::kCreateFolder;
  folder.path = "data";
  return {folder, change, add, remove};
}

Status Read(const std::string& bytes) {
  MemorySource source(bytes);
  PatchIndex index;
  return ReadPatch(source, &index);
}

TEST(PatchReaderTest, IndexRoundTrip) {
  const std::vector<Entry> entries = SampleEntries();
  const std::string patch = AssemblePatch(std::string(15, 'd'), entries);
  MemorySource source(patch);
  PatchIndex index;
  ASSERT_TRUE(ReadPatch(source, &index).ok());
  ASSERT_EQ(index.entries.size(), entries.size());
  EXPECT_EQ(index.entries[1].segments[0].data_offset, kPreludeSize);
  EXPECT_EQ(index.entries[2].segments[0].data_offset, kPreludeSize + 10);
  EXPECT_EQ(index.entries[2].flags, kFlagExecutable);
  EXPECT_EQ(EncodeIndex(index.entries), EncodeIndex(entries));
}

TEST(PatchReaderTest, TruncatedOrFlippedPatchIsInvalid) {
  const std::string patch = AssemblePatch(std::string(15, 'd'), SampleEntries());
  for (size_t size = 0; size < patch.size(); ++size) {
    EXPECT_EQ(Read(patch.substr(0, size)).code, kInvalidPatch) << "cut at " << size;
  }
  for (size_t at = 0; at < patch.size(); ++at) {
    std::string flipped = patch;
    flipped[at] ^= 0x04;
    const Error code = Read(flipped).code;
    // A flip in the version field reads as a newer format.
    EXPECT_EQ(code, at >= 8 && at < 16 ? kIncompatibleFormat : kInvalidPatch) << "flip at " << at;
  }
  std::string grown = patch + "x";
  EXPECT_EQ(Read(grown).code, kInvalidPatch);
}

TEST(PatchReaderTest, NewerVersionIsIncompatible) {
  EXPECT_EQ(Read(AssemblePatch(std::string(15, 'd'), SampleEntries(), 2)).code,
            kIncompatibleFormat);
}

struct Hostile {
  const char* name;
  std::function<void(std::vector<Entry>&)> spoil;
};

class HostileIndexTest : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileIndexTest, IsRefusedAsInvalid) {
  std::vector<Entry> entries = SampleEntries();
  GetParam().spoil(entries);
  uint64_t data = 0;
  for (const Entry& entry : entries) {
    for (const Segment& segment : entry.segments) data += segment.data_length;
  }
  const Status status = Read(AssemblePatch(std::string(data, 'd'), entries));
  EXPECT_EQ(status.code, kInvalidPatch) << status.text;
}

INSTANTIATE_TEST_SUITE_P(
    Patches, HostileIndexTest,
    ::testing::Values(
        Hostile{"DotDot", [](auto& e) { e[3].path = "../../etc/passwd"; }},
        Hostile{"Absolute", [](auto& e) { e[3].path = "/etc/passwd"; }},
        Hostile{"Drive", [](auto& e) { e[3].path = "C:\\autoexec.bat"; }},
        Hostile{"SameFileTwice", [](auto& e) { e[2].path = "DATA/X.2DA"; }},
        Hostile{"FileOnTheWay", [](auto& e) { e[2].path = "data/x.2da/inner"; }},
        Hostile{"AddIntoDeletedFolder", [](auto& e) { e[0].op = Op::kDeleteFolder; }},
        Hostile{"SegmentsShort", [](auto& e) { e[1].new_size = 51; }},
        Hostile{"SegmentsLong", [](auto& e) { e[1].segments[0].new_length = 60; }},
        Hostile{"SegmentBeyondOldFile", [](auto& e) { e[1].segments[0].old_offset = 1; }},
        Hostile{"SegmentLargerThanWindow",
                [](auto& e) {
                  e[1].old_size = kWindowSize;
                  e[1].segments[0].old_length = kWindowSize;
                }},
        Hostile{"AddedFileWithOldSlice", [](auto& e) { e[2].segments[0].old_length = 1; }},
        Hostile{"UnknownMethod", [](auto& e) { e[1].segments[0].method = Method{7}; }},
        Hostile{"UnknownOp", [](auto& e) { e[3].op = Op{9}; }},
        Hostile{"FlagsOnDelete", [](auto& e) { e[3].flags = kFlagExecutable; }},
        Hostile{"EmptySegment",
                [](auto& e) {
                  e[1].segments.push_back({Method::kZstd, 0, 0, 0, 1, 0});
                }},
        Hostile{"DataTooLargeForSegment", [](auto& e) { e[2].segments[0].data_length = 1 << 20; }}),
    [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

TEST(PatchReaderTest, DataAreaMustMatchTheIndex) {
  EXPECT_EQ(Read(AssemblePatch(std::string(16, 'd'), SampleEntries())).code, kInvalidPatch);
  EXPECT_EQ(Read(AssemblePatch(std::string(14, 'd'), SampleEntries())).code, kInvalidPatch);
}

TEST(JournalTest, RoundTripAndTornMarks) {
  Journal journal;
  journal.made_folders = {"music"};
  journal.puts = {{"data/x.2da", "data/.vxpa-1.new", "data/.vxpa-1.old", false}};
  journal.removals = {{"old.txt", ".vxpa-2.old"}};
  journal.removed_folders = {"gone"};
  journal.staged = true;
  const std::string text = EncodeJournal(journal);
  Journal read;
  ASSERT_TRUE(DecodeJournal(text, &read));
  EXPECT_EQ(read.puts[0].temp, "data/.vxpa-1.new");
  EXPECT_EQ(read.removals[0].backup, ".vxpa-2.old");
  EXPECT_TRUE(read.staged);
  EXPECT_FALSE(read.rollback);

  EXPECT_TRUE(DecodeJournal(text + "rollb", &read)) << "a torn mark is no mark";
  EXPECT_FALSE(read.rollback);
  EXPECT_FALSE(DecodeJournal(text.substr(0, text.find("sha256")), &read));
  std::string tampered = text;
  tampered[tampered.find("music")] = 'M';
  EXPECT_FALSE(DecodeJournal(tampered, &read));
  Journal hostile = journal;
  hostile.made_folders = {"../outside"};
  EXPECT_FALSE(DecodeJournal(EncodeJournal(hostile), &read));
}

}  // namespace
}  // namespace vxpatch::testing
