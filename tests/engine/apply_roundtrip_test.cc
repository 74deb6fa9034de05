// Patches built from two trees turn the old tree into the new one, byte for byte.
#include <sys/stat.h>

#include <cstdio>

#include "tests/engine/engine_test_util.h"
#include "vxpatch/format.h"

namespace vxpatch::testing {
namespace {

// A game data file: words and random assets; the new one has scattered edits, an
// inserted and a removed block.
Tree DataFile(bool updated) {
  std::string data = Words(1, 300000) + Bytes(2, 200000) + Words(3, 250000);
  if (updated) {
    data = Edit(data, 4, 40);
    data.insert(320000, Bytes(5, 30000));
    // Offsets count in the string as it then stands. The erase follows an insert of 30000 bytes at
    // 320000, so its 600000 is 570000 in the data before the insert.
    data.erase(600000, 25000);
  }
  return {{"data", kFolder}, {"data/game.pak", data}};
}

// Odd numbers go to scripts and even ones to override. Folders are entries of their own, so
// removing a folder takes an erase for the file and another for the folder.
Tree SmallFiles(bool updated) {
  Tree tree = {{"scripts", kFolder},  {"override", kFolder},
               {"old_only", kFolder}, {"old_only/stale.txt", "stale"},
               {"empty.txt", ""},     {"Readme.txt", Words(9, 500)}};
  for (int i = 0; i < 40; ++i) {
    const std::string name = (i % 2 ? "scripts/s" : "override/o") + std::to_string(i) + ".2da";
    tree[name] = Words(100 + i, 800 + 97 * i);
  }
  if (!updated) return tree;
  // Edits the files 0, 7, 14, 21, 28 and 35. File 10, erased below, is not among them, so a
  // changed file and a deleted one stay separate cases.
  for (int i = 0; i < 40; i += 7) {
    const std::string name = (i % 2 ? "scripts/s" : "override/o") + std::to_string(i) + ".2da";
    tree[name] = Edit(tree[name], i, 3);
  }
  tree.erase("old_only/stale.txt");
  tree.erase("old_only");
  tree.erase("override/o10.2da");
  // One file goes from empty to filled and the next from filled to empty, so both directions of a
  // zero size are covered.
  tree["empty.txt"] = "now filled";
  tree["Readme.txt"] = "";
  tree["new_folder"] = kFolder;
  tree["new_folder/deep"] = kFolder;
  tree["new_folder/deep/added.2da"] = Words(77, 3000);
  tree["empty_folder"] = kFolder;
  return tree;
}

class RoundTripTest : public EngineTest {
 protected:
  void ExpectNewTree() {
    EXPECT_EQ(ReadTree(target_), ReadTree(new_));
    // The message is evaluated only when the check fails, so Errors()[0] is not reached while the
    // list is empty.
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
  }
};

TEST_F(RoundTripTest, DataFileInSegments) {
  BuildOptions options;
  options.version = 1;
  options.window = 256 << 10;
  options.segment = 64 << 10;
  Prepare(DataFile(false), DataFile(true), options);
  // The new file is near 755000 bytes, which makes about 12 segments of 64 KiB. More than 10 of
  // them must have been coded as a delta of one of the two kinds.
  EXPECT_GT(stats_.segments_zstd + stats_.segments_suffix, 10u);
  ASSERT_EQ(Apply(), 0u);
  ExpectNewTree();
}

// Moved content is found anywhere in the old file, and the patch stays small.
TEST_F(RoundTripTest, DataFileWithMovedBlocksInChunks) {
  std::string before = Bytes(1, 1500000) + Words(2, 500000) + Bytes(3, 1200000);
  std::string after = Edit(before, 4, 60);
  // The block moves from offset 2500000 to 100000, so its source in the old file lies far ahead of
  // the place where it lands.
  const std::string moved = after.substr(2500000, 700000);
  after.erase(2500000, 700000);
  after.insert(100000, moved);
  after.insert(2000000, Bytes(5, 30000));
  Prepare({{"data.pak", before}}, {{"data.pak", after}});
  EXPECT_GT(stats_.chunks, 3u);
  // The 30000 inserted random bytes do not compress, which leaves about 10000 for everything else.
  // Coding the 700000 moved bytes again would go far over the limit.
  EXPECT_LT(stats_.patch_size, 40000u) << "the moved block is copied, not coded anew";
  ASSERT_EQ(Apply(), 0u);
  ExpectNewTree();
}

// An added file much like one the patch leaves alone copies from it; the apply needs
// that file to be there, and its bytes to be the old ones.
class ReferenceTest : public RoundTripTest {
 protected:
  void SetUp() override {
    RoundTripTest::SetUp();
    const std::string shared = Bytes(1, 200000);
    Prepare(
        {{"maps", kFolder}, {"maps/a.map", shared}, {"gone.txt", "x"}},
        {{"maps", kFolder}, {"maps/a.map", shared}, {"maps/b.map", Edit(shared, 2, 10) + "tail"}});
  }
};

TEST_F(ReferenceTest, AddedFileCopiesFromAnUnchangedOne) {
  EXPECT_EQ(stats_.references, 1u);
  // The shared content is 200000 random bytes, so a patch this small is possible only if b.map is
  // copied from a.map.
  EXPECT_LT(stats_.patch_size, 5000u);
  ASSERT_EQ(Apply(false), 0u);
  ExpectNewTree();
}

TEST_F(ReferenceTest, MissingOrChangedReferenceFailsAndChangesNothing) {
  // The patch does not change a.map, yet its absence must stop the apply, because b.map cannot be
  // built without it.
  fs::remove(target_ + "/maps/a.map");
  Tree before = ReadTree(target_);
  EXPECT_EQ(Apply(), kOldFileMissing);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("maps/a.map"), std::string::npos);
  EXPECT_EQ(ReadTree(target_), before);

  // The size stays at 200000, so only the contents can give the change away.
  WriteFile(target_ + "/maps/a.map", Bytes(3, 200000));
  before = ReadTree(target_);
  EXPECT_EQ(Apply(), kWrongContents);
  EXPECT_EQ(ReadTree(target_), before);
}

TEST_F(ReferenceTest, WithoutReferencesTheFileIsCodedWhole) {
  BuildOptions options;
  options.references = false;
  std::string error;
  // Builds again over the patch that SetUp made, from the same two trees.
  ASSERT_TRUE(BuildPatch(old_, new_, patch_, options, &stats_, &error)) << error;
  EXPECT_EQ(stats_.references, 0u);
  EXPECT_GT(stats_.patch_size, 200000u);
}

TEST_F(RoundTripTest, ExecutablesPreferTheSuffixSortDelta) {
  const std::string before = TestProgram(0), after = TestProgram(1);
  // TestProgram gives an empty string when it cannot build, and the test is then skipped instead
  // of failing.
  if (before.empty() || after.empty()) GTEST_SKIP() << "no g++ to build the programs";
  BuildOptions options;
  options.version = 1;
  Prepare({{"game.exe", before}}, {{"game.exe", after}}, options);
  EXPECT_EQ(stats_.segments_suffix, 1u);
  ASSERT_EQ(Apply(), 0u);
  ExpectNewTree();
}

TEST_F(RoundTripTest, SmallFilesAndFolders) {
  Prepare(SmallFiles(false), SmallFiles(true));
  // The three are new_folder, new_folder/deep and empty_folder; the one deleted is old_only.
  EXPECT_EQ(stats_.folders_created, 3u);
  EXPECT_EQ(stats_.folders_deleted, 1u);
  ASSERT_EQ(Apply(), 0u);
  ExpectNewTree();
}

TEST_F(RoundTripTest, KeepsModesAndCarriesTheRunBit) {
  Prepare({{"run.sh", "echo 1"}, {"ro.txt", "old"}}, {{"run.sh", "echo 2"}, {"ro.txt", "new"}});
  chmod((new_ + "/run.sh").c_str(), 0755);
  std::string error;
  // Prepare built its patch before the run bit was set, so the patch has to be built again to
  // carry it.
  ASSERT_TRUE(BuildPatch(old_, new_, patch_, {}, nullptr, &error)) << error;
  chmod((target_ + "/ro.txt").c_str(), 0444);  // read-only stays read-only
  ASSERT_EQ(Apply(), 0u);
  struct stat st;
  ASSERT_EQ(stat((target_ + "/run.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(stat((target_ + "/ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(ReadFile(target_ + "/ro.txt"), "new");
}

TEST_F(RoundTripTest, NamesDifferingInCaseFromThePatchAreFound) {
  Prepare({{"Data", kFolder}, {"Data/X.2da", Words(1, 900)}},
          {{"Data", kFolder}, {"Data/X.2da", Words(2, 900)}});
  // The file is renamed before its folder, since this path still uses the folder's old name.
  fs::rename(target_ + "/Data/X.2da", target_ + "/Data/x.2DA");
  fs::rename(target_ + "/Data", target_ + "/data");
  ASSERT_EQ(Apply(), 0u);
  // The new contents must arrive under the names found on disk, and the next check makes sure that
  // no second folder appears under the patch's spelling.
  EXPECT_EQ(ReadFile(target_ + "/data/x.2DA"), Words(2, 900));
  EXPECT_FALSE(fs::exists(target_ + "/Data"));
}

TEST_F(RoundTripTest, CallbacksFollowTheContract) {
  Prepare(SmallFiles(false), SmallFiles(true));
  ASSERT_EQ(Apply(), 0u);
  PatchIndex index;
  uint32_t files = 0;
  const std::string bytes = ReadFile(patch_);
  MemorySource source(bytes);
  ASSERT_TRUE(ReadPatch(source, &index).ok());
  // IsFile adds one per file, so folder entries are left out of the count that the messages must
  // match.
  for (const Entry& entry : index.entries) files += entry.IsFile();

  size_t i = 0;
  while (i < calls_.size() && calls_[i].id != kMsgFileCount) ++i;
  ASSERT_LT(i, calls_.size());
  EXPECT_EQ(calls_[i].number, files);
  uint32_t started = 0, done = 0, commits = 0;
  uint32_t last_progress = 0;
  bool in_file = false;
  for (++i; i < calls_.size(); ++i) {
    const Call& call = calls_[i];
    switch (call.id) {
      case kMsgFileStart:
        EXPECT_FALSE(in_file);
        in_file = true;
        // Starting again from zero means each file has to reach kProgressMax by itself before its
        // done message.
        last_progress = 0;
        ++started;
        break;
      case kMsgProgress:
        EXPECT_TRUE(in_file);
        EXPECT_GE(call.number, last_progress);
        EXPECT_LE(call.number, kProgressMax);
        last_progress = call.number;
        break;
      case kMsgFileDone:
        EXPECT_TRUE(in_file);
        EXPECT_EQ(last_progress, kProgressMax);
        in_file = false;
        ++done;
        break;
      case kMsgCommit:
        // A commit message before the last file is done would mean that the target is changed
        // while a later file can still fail.
        EXPECT_EQ(done, files) << "files are put in place after all are staged";
        ++commits;
        break;
      case kMsgError:
        ADD_FAILURE() << call.text;
        break;
    }
  }
  EXPECT_EQ(started, files);
  EXPECT_EQ(done, files);
  EXPECT_GT(commits, 0u);
}

TEST_F(RoundTripTest, EmptyPatchBetweenEqualTrees) {
  Prepare(SmallFiles(false), SmallFiles(false));
  ASSERT_EQ(Apply(false), 0u);
  EXPECT_EQ(ReadTree(target_), ReadTree(old_));
}

}  // namespace
}  // namespace vxpatch::testing
