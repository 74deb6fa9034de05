// The patch file reader refuses every damaged or hostile patch with the right error,
// and the small texts around it (paths, commands, journal) parse as they should.
#include "vxpatch/format.h"
#include "engine/src/exe_scan.h"
#include "engine/src/journal.h"
#include "tests/engine/engine_test_util.h"
#include "vxpatch/command.h"
#include "vxpatch/paths.h"
#include "vxpatch/sha256.h"

namespace vxpatch::testing {
namespace {

// An empty result is how NormalPatchPath says no, so the empty path and a refused path look alike
// to the caller. Of the odd forms only a backslash between components is repaired. A dot
// component, a doubled or trailing slash, a colon or a control character refuses the whole path
// instead of being tidied away.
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
  // The limit for one component lies between these two lines: 255 bytes pass unchanged and 256 are
  // refused.
  EXPECT_EQ(NormalPatchPath(std::string(256, 'a')), "");
  EXPECT_EQ(NormalPatchPath(std::string(255, 'a')), std::string(255, 'a'));
  std::string deep = "a";
  // The path starts with one component and the loop adds kMaxPathDepth - 1 more, so it ends
  // exactly at the depth limit. The next "/a" is the first one too many.
  for (size_t i = 1; i < kMaxPathDepth; ++i) deep += "/a";
  EXPECT_EQ(NormalPatchPath(deep), deep);
  EXPECT_EQ(NormalPatchPath(deep + "/a"), "");
}

// A work file name is ".vxp", 16 hex digits, "-", a decimal number, then ".new" or ".old", with
// letters matched in either case. The false rows each break one part: no number, 15 digits, a "g"
// among the digits, another ending. The match covers the whole name, so a prefix or suffix around
// a reserved name makes it an ordinary one.
TEST(PatchPathTest, TheEnginesOwnNames) {
  const std::pair<const char*, bool> cases[] = {{".vxpatch.journal", true},
                                                {".VXPatch.Journal", true},
                                                {".vxpatch.lock", true},
                                                {".vxp0123456789abcdef-3.new", true},
                                                {".VXP0123456789ABCDEF-12.OLD", true},
                                                {".vxp0123456789abcdef-.new", false},
                                                {".vxp0123456789abcde-3.new", false},
                                                {".vxp0123456789abcdeg-3.new", false},
                                                {".vxp0123456789abcdef-3.tmp", false},
                                                {".vxpatch.journal.txt", false},
                                                {"x.vxpatch.lock", false},
                                                {".vxpart", false}};
  for (const auto& [name, reserved] : cases) EXPECT_EQ(IsEngineName(name), reserved) << name;
  // Here the reserved name is a folder in the middle of the path, so checking only the last
  // component would miss it.
  EXPECT_TRUE(NamesEngineFile("data/.vxpatch.journal/x"));
  EXPECT_FALSE(NamesEngineFile("data/vxpatch.journal/x"));
  std::string token;
  uint64_t entry = 0;
  // The builder and the parser must agree, and both get the same flag. The token and the number 42
  // have to come back out of the name unchanged.
  EXPECT_TRUE(ParseWorkFileName(WorkFileName("0123456789abcdef", 42, true), true, &token, &entry));
  EXPECT_EQ(token, "0123456789abcdef");
  EXPECT_EQ(entry, 42u);
}

TEST(PrintableTest, EscapesControlsAndWhatIsNotUtf8) {
  // Some literals are split in two because a hex escape in C++ takes in every hex digit that
  // follows: without the break, the "e" of "es" or the "31" of "31m" would become part of the
  // escape.
  const std::pair<std::string, std::string> cases[] = {
      {"data/x.2da", "data/x.2da"},
      {"x\x1b[2K\r\a\napplied", "x\\x1b[2K\\x0d\\x07\\x0aapplied"},
      {"\x7f\t", "\\x7f\\x09"},
      {"donn\xc3\xa9"
       "es \xf0\x9f\x98\x80",
       "donn\xc3\xa9"
       "es \xf0\x9f\x98\x80"},  // UTF-8 stays
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},                    // C1 control (CSI)
      {"\xc2\xa0", "\xc2\xa0"},             // no-break space
      {"\xff\xc3", "\\xff\\xc3"},           // not UTF-8, cut short
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"\xc0\xaf", "\\xc0\\xaf"}};          // overlong '/'
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(Printable(text), shown) << shown;
    // Escaping twice must give the same text as escaping once, so that text may pass through
    // several layers that each escape it. This holds only while a backslash is left alone: if it
    // were doubled, the "\x1b" made by the first pass would change in the second.
    EXPECT_EQ(Printable(Printable(text)), Printable(text)) << shown;
  }
}

// The order is target, patch, then an optional switch in either case, with blanks allowed around
// them. Quotes are needed only where a word contains a blank.
TEST(CommandTest, Parses) {
  Command command;
  ASSERT_TRUE(ParseCommand("\"C:\\Games\\Vexmoor 2\" \"temp\\p 1.rtp\" -u ", &command).ok());
  EXPECT_EQ(command.target, "C:\\Games\\Vexmoor 2");
  EXPECT_EQ(command.patch, "temp\\p 1.rtp");
  EXPECT_TRUE(command.skip_new);
  ASSERT_TRUE(ParseCommand("game update.rtp", &command).ok());
  EXPECT_EQ(command.patch, "update.rtp");
  // The same Command was filled with skip_new set by the parse above, so this also checks that a
  // parse without the switch clears the old value.
  EXPECT_FALSE(command.skip_new);
  ASSERT_TRUE(ParseCommand(" \"\" \"p\" -U", &command).ok());
  // An empty quoted target is a valid argument and not a missing one. Leaving an argument out
  // altogether is an error, as the list below shows.
  EXPECT_EQ(command.target, "");
  // In order: nothing at all, no patch, an unknown switch, a third word, a quote left open, and
  // switches without any paths.
  for (const char* bad : {"", "\"a\"", "\"a\" \"b\" -x", "\"a\" \"b\" c", "\"a\" \"b", "-u -u"}) {
    Status status = ParseCommand(bad, &command);
    EXPECT_EQ(status.code, kBadCommand) << bad;
  }
}

TEST(CommandTest, GamePathsAreFoundWithoutRegardToCase) {
  const std::string root = MakeTempFolder("resolve");
  fs::create_directories(root + "/Games/Vexmoor 2");
  // Backslashes become slashes, and each component that exists takes the spelling it has on disk,
  // so "games" gives "Games".
  EXPECT_EQ(ResolveGamePath(root + "\\games\\VEXMOOR 2"), root + "/Games/Vexmoor 2");
  // Lookup goes component by component: "games" is found and respelled, while "new/x" does not
  // exist and is kept as given. A path that is yet to be created therefore still resolves.
  EXPECT_EQ(ResolveGamePath(root + "/games/new/x"), root + "/Games/new/x");
  fs::remove_all(root);
}

// A well-formed patch of `version` with one changed file, one added, one deleted,
// folders; in version 2 the changed file also copies from an unchanged one.
PatchIndex SampleIndex(uint32_t version) {
  // In each version the index accounts for 70 new bytes (50 changed, 20 added) and 15 data bytes.
  // The tests below pass a data area of 15 bytes for that reason, so a change to the sizes here
  // must be carried over to them.
  PatchIndex index;
  index.version = version;
  Entry change;
  change.op = Op::kChange;
  change.path = "data/x.2da";
  change.old_size = 100;
  change.new_size = 50;
  Entry add;
  add.op = Op::kAdd;
  add.path = "data/new.txt";
  add.new_size = 20;
  add.flags = kFlagExecutable;
  Entry remove;
  remove.op = Op::kDeleteFile;
  remove.path = "old.txt";
  remove.old_size = 7;
  Entry folder;
  folder.op = Op::kCreateFolder;
  folder.path = "data";
  if (version == 1) {
    // The fields are method, old offset, old length, new length, data length and data offset. The
    // two segments use 10 and 5 data bytes. The data offset stays 0 because the reader works it
    // out.
    change.segments = {{Method::kZstd, 0, 100, 50, 10, 0}};
    add.segments = {{Method::kZstd, 0, 0, 20, 5, 0}};
  } else {
    index.references = {{"same/ref.bin", 30}};
    // A source is a position in index.references, so 0 means "same/ref.bin".
    change.sources = {0};
    change.new_sha[0] = 1;
    // One chunk holds the new bytes of both files, 50 + 20 = 70, in 15 bytes of data.
    index.chunks = {{70, 15, 0}};
  }
  // Versions 3 and 4 get the same content, built on top of the version 2 form, so the references
  // and the shared chunk are still there.
  if (version >= 3) {
    change.flags = kFlagTransform;
    change.movement = std::string("\x02\x80\x20\x08\x80\x01\x05", 7);
    index.chunks[0].method = ChunkMethod::kFrames;
  }
  // The tests address entries by position: 0 is the folder, 1 the change, 2 the addition, 3 the
  // deletion. After a reordering the hostile cases would spoil another entry and might still be
  // refused, but for a different reason than their names give.
  index.entries = {folder, change, add, remove};
  return index;
}

Status Read(const std::string& bytes) {
  MemorySource source(bytes);
  PatchIndex index;
  return ReadPatch(source, &index);
}

// The parameter is the format version, which SampleIndex turns into a matching patch.
class PatchReaderTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(PatchReaderTest, IndexRoundTrip) {
  const PatchIndex sample = SampleIndex(GetParam());
  const std::string patch = AssemblePatch(std::string(15, 'd'), sample);
  MemorySource source(patch);
  PatchIndex index;
  // These checks are ASSERTs because the lines below index into the vectors, which a failed read
  // may leave empty.
  ASSERT_TRUE(ReadPatch(source, &index).ok());
  ASSERT_EQ(index.version, GetParam());
  ASSERT_EQ(index.entries.size(), sample.entries.size());
  EXPECT_EQ(index.entries[2].flags, kFlagExecutable);
  if (GetParam() == 1) {
    EXPECT_EQ(index.entries[1].segments[0].data_offset, kPreludeSize);
    // Data is laid out in index order straight after the prelude, so the second segment starts
    // behind the 10 bytes of the first.
    EXPECT_EQ(index.entries[2].segments[0].data_offset, kPreludeSize + 10);
  } else {
    EXPECT_EQ(index.chunks[0].data_offset, kPreludeSize);
    EXPECT_EQ(index.references[0].path, "same/ref.bin");
    EXPECT_EQ(index.entries[1].sources, std::vector<uint32_t>{0});
    // ChunkParts splits each chunk among the entries whose bytes it holds. The single chunk yields
    // 50 bytes for entry 1 and then 20 for entry 2; the folder and the deletion have no new
    // content and take no part.
    const auto parts = ChunkParts(index);
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_EQ(parts[0].size(), 2u);
    EXPECT_EQ(parts[0][1].entry, 2u);
    EXPECT_EQ(parts[0][1].length, 20u);
  }
  // The index that was read has its data offsets filled in while the sample still has zeros, yet
  // both encode to the same bytes. The offsets are thus derived and not stored.
  EXPECT_EQ(EncodeIndex(index), EncodeIndex(sample));
}

TEST_P(PatchReaderTest, TruncatedOrFlippedPatchIsInvalid) {
  const std::string patch = AssemblePatch(std::string(15, 'd'), SampleIndex(GetParam()));
  // Every proper prefix is tried, the empty one included, so a cut in the prelude, the data or the
  // index must give the same error.
  for (size_t size = 0; size < patch.size(); ++size) {
    EXPECT_EQ(Read(patch.substr(0, size)).code, kInvalidPatch) << "cut at " << size;
  }
  for (size_t at = 0; at < patch.size(); ++at) {
    std::string flipped = patch;
    // One bit is flipped and the patch is not resealed. Bytes 8 to 15 must still give
    // kIncompatibleFormat, so the version and flags have to be judged before any integrity check
    // fails. For the version number itself this bit turns 1 into 5, 2 into 6, 3 into 7 and 4 into
    // 0.
    flipped[at] ^= 0x04;
    const Error code = Read(flipped).code;
    // A flip in the version or flags field reads as a newer format.
    EXPECT_EQ(code, at >= 8 && at < 16 ? kIncompatibleFormat : kInvalidPatch) << "flip at " << at;
  }
  std::string grown = patch + "x";
  EXPECT_EQ(Read(grown).code, kInvalidPatch);
}

TEST_P(PatchReaderTest, DataAreaMustMatchTheIndex) {
  // One byte more and one byte less than the 15 the index accounts for: surplus data is refused
  // just as missing data is.
  EXPECT_EQ(Read(AssemblePatch(std::string(16, 'd'), SampleIndex(GetParam()))).code, kInvalidPatch);
  EXPECT_EQ(Read(AssemblePatch(std::string(14, 'd'), SampleIndex(GetParam()))).code, kInvalidPatch);
}

INSTANTIATE_TEST_SUITE_P(Versions, PatchReaderTest, ::testing::Values(1u, 2u, 3u, 4u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "V" + std::to_string(info.param);
                         });

// A plain TEST, so it runs once on the newest version and not for each parameter.
TEST(PatchReaderTest, NewerVersionOrUnknownFlagIsIncompatible) {
  PatchIndex index = SampleIndex(kFormatVersion);
  index.version = kFormatVersion + 1;
  EXPECT_EQ(Read(AssemblePatch(std::string(15, 'd'), index)).code, kIncompatibleFormat);
  std::string flagged = AssemblePatch(std::string(15, 'd'), SampleIndex(kFormatVersion));
  flagged[12] = 1;
  // Sealing again after the edit makes the unknown flag the only thing wrong with the patch.
  ResealPatch(&flagged);
  EXPECT_EQ(Read(flagged).code, kIncompatibleFormat);
}

struct Hostile {
  // It becomes part of the test's name, so it must be unique in the list and made of letters and
  // digits.
  const char* name;
  uint32_t version;
  // Changes the sample index in place, before the patch is assembled from it.
  std::function<void(PatchIndex&)> spoil;
};

class HostileIndexTest : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileIndexTest, IsRefusedAsInvalid) {
  PatchIndex index = SampleIndex(GetParam().version);
  GetParam().spoil(index);
  // The data area is sized from the index after it was spoiled. With a fixed 15 bytes, a case that
  // alters data lengths would already fail on the size of the data area, and the rule it is meant
  // for would go untested.
  const Status status = Read(AssemblePatch(std::string(DataSize(index), 'd'), index));
  EXPECT_EQ(status.code, kInvalidPatch) << status.text;
}

// An entry of 2 MiB + 1 byte, coded in chunks that `lengths` give.
void BigChange(PatchIndex& index, std::vector<uint64_t> lengths) {
  index.entries[1].new_size = 2 * kChunkSize + 1;
  // The new chunks must cover the added file as well, which is why each caller's list ends with
  // 20. The lists of the refused cases add up correctly too, for example 1000 + kChunkSize +
  // (kChunkSize - 999) = 2 * kChunkSize + 1, so that only the chunk boundaries are wrong.
  index.chunks.clear();
  for (uint64_t length : lengths) index.chunks.push_back({length, 1, 0});
}

// Each case starts from a fresh valid sample. Paths are compared without regard to case, so
// "DATA/X.2DA" collides with "data/x.2da". A movement containing a zero byte needs its explicit
// length, since a plain literal would end there.
INSTANTIATE_TEST_SUITE_P(
    Patches, HostileIndexTest,
    ::testing::Values(
        Hostile{"DotDot", 1, [](auto& i) { i.entries[3].path = "../../etc/passwd"; }},
        Hostile{"Absolute", 1, [](auto& i) { i.entries[3].path = "/etc/passwd"; }},
        Hostile{"Drive", 1, [](auto& i) { i.entries[3].path = "C:\\autoexec.bat"; }},
        Hostile{"SameFileTwice", 1, [](auto& i) { i.entries[2].path = "DATA/X.2DA"; }},
        Hostile{"FileOnTheWay", 1, [](auto& i) { i.entries[2].path = "data/x.2da/inner"; }},
        Hostile{"AddIntoDeletedFolder", 1, [](auto& i) { i.entries[0].op = Op::kDeleteFolder; }},
        Hostile{"SegmentsShort", 1, [](auto& i) { i.entries[1].new_size = 51; }},
        Hostile{"SegmentsLong", 1, [](auto& i) { i.entries[1].segments[0].new_length = 60; }},
        Hostile{"SegmentBeyondOldFile", 1, [](auto& i) { i.entries[1].segments[0].old_offset = 1; }},
        Hostile{"SegmentLargerThanWindow", 1,
                [](auto& i) {
                  // The old file grows along with the slice, so the slice still lies inside it and
                  // the window is what the segment exceeds.
                  i.entries[1].old_size = kWindowSize;
                  i.entries[1].segments[0].old_length = kWindowSize;
                }},
        Hostile{"AddedFileWithOldSlice", 1, [](auto& i) { i.entries[2].segments[0].old_length = 1; }},
        Hostile{"UnknownMethod", 1, [](auto& i) { i.entries[1].segments[0].method = Method{7}; }},
        Hostile{"UnknownOp", 1, [](auto& i) { i.entries[3].op = Op{9}; }},
        Hostile{"FlagsOnDelete", 1, [](auto& i) { i.entries[3].flags = kFlagExecutable; }},
        Hostile{"EmptySegment", 1,
                [](auto& i) { i.entries[1].segments.push_back({Method::kZstd, 0, 0, 0, 1, 0}); }},
        Hostile{"DataTooLargeForSegment", 1,
                [](auto& i) { i.entries[2].segments[0].data_length = 1 << 20; }},
        Hostile{"DotDotV2", 2, [](auto& i) { i.entries[3].path = "../../etc/passwd"; }},
        Hostile{"SameFileTwiceV2", 2, [](auto& i) { i.entries[2].path = "DATA/X.2DA"; }},
        Hostile{"UnknownOpV2", 2, [](auto& i) { i.entries[3].op = Op{9}; }},
        Hostile{"ReferenceOutside", 2, [](auto& i) { i.references[0].path = "../ref.bin"; }},
        Hostile{"ReferenceToAChangedFile", 2, [](auto& i) { i.references[0].path = "Data/X.2da"; }},
        Hostile{"ReferenceToADeletedFile", 2, [](auto& i) { i.references[0].path = "old.txt"; }},
        Hostile{"ReferenceInACreatedFolder", 2, [](auto& i) { i.references[0].path = "data/r"; }},
        Hostile{"ReferenceNamedTwice", 2, [](auto& i) { i.references.push_back(i.references[0]); }},
        Hostile{"EntryBelowAReference", 2, [](auto& i) { i.entries[2].path = "same/ref.bin/x"; }},
        Hostile{"UnknownSource", 2, [](auto& i) { i.entries[1].sources = {1}; }},
        Hostile{"SourceTwice", 2,
                [](auto& i) {
                  // The second reference makes source 1 exist, unlike in UnknownSource, so that
                  // naming it twice is what gets tested.
                  i.references.push_back({"same/other.bin", 3});
                  i.entries[1].sources = {1, 1};
                }},
        Hostile{"ChunksShort", 2, [](auto& i) { i.chunks[0].new_length = 69; }},
        Hostile{"ChunksLong", 2, [](auto& i) { i.chunks.push_back({1, 1, 0}); }},
        Hostile{"EmptyChunk", 2, [](auto& i) { i.chunks.push_back({0, 1, 0}); }},
        Hostile{"ChunkDataEmpty", 2, [](auto& i) { i.chunks[0].data_length = 0; }},
        Hostile{"ChunkDataTooLarge", 2, [](auto& i) { i.chunks[0].data_length = 1 << 20; }},
        Hostile{"ChunkLargerThanAPiece", 2,
                [](auto& i) { BigChange(i, {kChunkSize + 1, kChunkSize - 1, 1, 20}); }},
        Hostile{"ChunkEndsInsideAPiece", 2,
                [](auto& i) { BigChange(i, {1000, kChunkSize, kChunkSize - 999, 20}); }},
        Hostile{"SizeBeyondTheLimit", 2, [](auto& i) { i.references[0].size = kMaxFileSize + 1; }},
        // The engine's own names, as the target folder's names are compared.
        Hostile{"NamesTheJournal", 1, [](auto& i) { i.entries[2].path = ".vxpatch.journal"; }},
        Hostile{"NamesTheJournalV2", 2, [](auto& i) { i.entries[2].path = ".VXPATCH.JOURNAL"; }},
        Hostile{"NamesTheLock", 1, [](auto& i) { i.entries[3].path = ".vxpatch.Lock"; }},
        Hostile{"NamesATemporaryFile", 2,
                [](auto& i) { i.entries[2].path = "data/.vxpABCDEF0123456789-2.NEW"; }},
        Hostile{"NamesABackup", 1, [](auto& i) { i.entries[3].path = ".vxp0123456789abcdef-0.old"; }},
        Hostile{"LiesInAFolderOfTheEngine", 2,
                [](auto& i) { i.entries[2].path = ".vxpatch.journal/new.txt"; }},
        Hostile{"ReferenceToTheLock", 2, [](auto& i) { i.references[0].path = ".vxpatch.lock"; }},
        Hostile{"PathTooDeep", 1,
                [](auto& i) {
                  std::string path = "data";
                  // "data" is already one component, so kMaxPathDepth more make the path one too
                  // deep.
                  for (size_t k = 1; k <= kMaxPathDepth; ++k) path += "/d";
                  i.entries[3].path = path;
                }},
        // Version 3: the executable transform and the frame chunks.
        Hostile{"TransformInVersion2", 2, [](auto& i) { i.entries[1].flags = kFlagTransform; }},
        Hostile{"TransformOfAnAddedFile", 3, [](auto& i) { i.entries[2].flags |= kFlagTransform; }},
        Hostile{"TransformOfAProgramTooLarge", 3,
                [](auto& i) { i.entries[1].old_size = MaxExeSize(3) + 1; }},
        Hostile{"TransformOfAProgramTooLargeInVersion4", 4,
                [](auto& i) { i.entries[1].old_size = MaxExeSize(4) + 1; }},
        Hostile{"MovementTruncated", 3, [](auto& i) { i.entries[1].movement = "\x02\x80"; }},
        Hostile{"MovementNotAscending", 3,
                [](auto& i) { i.entries[1].movement = std::string("\x02\x05\x01\x00\x01", 5); }},
        Hostile{"MovementWithTrailingBytes", 3, [](auto& i) { i.entries[1].movement += "x"; }},
        Hostile{"UnknownChunkMethod", 3, [](auto& i) { i.chunks[0].method = ChunkMethod{2}; }},
        Hostile{"FrameChunkOfLargeOldFiles", 3,
                [](auto& i) { i.entries[1].old_size = kMaxFramePrefix; }},
        Hostile{"TooManySegments", 1,
                [](auto& i) {
                  // One new byte per segment keeps the lengths adding up to the file's size, so
                  // the case does not fail as SegmentsShort does.
                  i.entries[2].new_size = kMaxSegments + 1;
                  i.entries[2].segments.assign(kMaxSegments + 1, {Method::kZstd, 0, 0, 1, 1, 0});
                }},
        Hostile{"TooManyChunks", 2,
                [](auto& i) {
                  i.entries[2].new_size = kMaxChunks * kChunkSize;
                  i.chunks.assign(kMaxChunks, {kChunkSize, 1, 0});
                  // The changed file comes first in the index, so its 50 bytes need the first
                  // chunk. That brings the count to kMaxChunks + 1 while the lengths still match
                  // both files.
                  i.chunks.insert(i.chunks.begin(), {50, 15, 0});
                }}),
    [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

TEST(PatchReaderTest, ChunksMayEndAtPieceBoundaries) {
  PatchIndex index = SampleIndex(2);
  // The accepted counterpart of the two refused chunk layouts. The changed file is cut after each
  // full piece, its last byte has a chunk of its own, and the 20 bytes of the added file need not
  // share that chunk.
  BigChange(index, {kChunkSize, kChunkSize, 1, 20});
  const Status status = Read(AssemblePatch(std::string(DataSize(index), 'd'), index));
  EXPECT_TRUE(status.ok()) << status.text;
}

TEST(JournalTest, RoundTripAndTornMarks) {
  Journal journal;
  journal.made_folders = {"music"};
  journal.token = "0123456789abcdef";
  journal.puts = {{"data/x.2da", 1, false}};
  journal.removals = {{"old.txt", 2}};
  journal.removed_folders = {"gone"};
  journal.staged = true;
  const std::string text = EncodeJournal(journal);
  Journal read;
  ASSERT_TRUE(DecodeJournal(text, &read));
  // The journal stores only a token and a number for each put, and the names of both work files
  // are built from them: number 1 gives "-1.new" and "-1.old". The false at the end is written as
  // 0.
  EXPECT_NE(
      text.find("put\tdata/x.2da\t.vxp0123456789abcdef-1.new\t.vxp0123456789abcdef-1.old\t0\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(read.token, journal.token);
  EXPECT_EQ(read.puts[0].number, 1u);
  EXPECT_EQ(read.removals[0].number, 2u);
  EXPECT_TRUE(read.staged);
  EXPECT_FALSE(read.rollback);

  // Marks follow the checksum line, so one can be appended without rewriting the journal. If the
  // write stops halfway, the journal stays readable and the unfinished mark does not count.
  EXPECT_TRUE(DecodeJournal(text + "rollb", &read)) << "a torn mark is no mark";
  EXPECT_FALSE(read.rollback);
  // Without its checksum line the body cannot be verified, so the journal is refused as a whole.
  EXPECT_FALSE(DecodeJournal(text.substr(0, text.find("sha256")), &read));
  std::string tampered = text;
  // "Music" would be just as valid a folder name, so it is the checksum that must reveal the
  // change.
  tampered[tampered.find("music")] = 'M';
  EXPECT_FALSE(DecodeJournal(tampered, &read));
  Journal hostile = journal;
  hostile.made_folders = {"../outside"};
  // Encoding afresh gives this journal a correct checksum, so the path itself has to be refused: a
  // matching checksum does not excuse a path that leaves the target.
  EXPECT_FALSE(DecodeJournal(EncodeJournal(hostile), &read));
  // Work files are named as an apply names them, all with one token.
  const auto with_line = [](const std::string& line) {
    std::string text = "vxpatch journal 1\n" + line + "\n";
    // The checksum covers the header and the line, but not the mark after it.
    return text + "sha256\t" + HexOf(Sha256Of(text.data(), text.size())) + "\nstaged\n";
  };
  // This good line shows that the frame built by the lambda is accepted, so the refusals below are
  // due to their lines.
  EXPECT_TRUE(DecodeJournal(with_line("remove\tx\t.vxp0123456789abcdef-7.old"), &read));
  // In order: a name that is no work file, the engine's journal, a token in capitals, a number
  // with a leading zero, two different numbers in one put, and two different tokens. Capitals are
  // refused here although IsEngineName accepts them, because the journal must hold the exact
  // spelling.
  for (const char* line :
       {"remove\tx\tgame.exe", "remove\tx\t.vxpatch.journal",
        "remove\tx\t.vxp0123456789ABCDEF-7.old", "remove\tx\t.vxp0123456789abcdef-07.old",
        "put\tx\t.vxp0123456789abcdef-1.new\t.vxp0123456789abcdef-2.old\t0",
        "put\tx\t.vxp0123456789abcdef-1.new\t.vxpfedcba9876543210-1.old\t0"}) {
    EXPECT_FALSE(DecodeJournal(with_line(line), &read)) << line;
  }
}

}  // namespace
}  // namespace vxpatch::testing
