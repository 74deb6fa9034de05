// Each error number the engine gives, and that an apply that fails leaves the
// target folder exactly as it was.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>

#include "engine/src/journal.h"
#include "tests/engine/engine_test_util.h"
#include "vxpatch/format.h"
#include "vxpatch/paths.h"
#include "vxpatch/sha256.h"

namespace vxpatch::testing {
namespace {

// Builds a patch from an old and a new tree, spoils one thing, runs an apply and checks the
// returned number, the single error text and the tree left on disk. The fixture's Prepare comes
// first, since it sets up the target folder and the patch file that each spoil then alters. Damage
// to the patch goes through Reassemble when it has to get past the seal, and disk faults go
// through FaultDisk. The table of cases runs once per format version, while the later tests cover
// what the table cannot express: links, leftover journals, escaped names, command parsing,
// callback answers and locking.
const Tree kBefore = {{"data", kFolder},
                      {"data/rules.2da", Words(1, 5000)},
                      {"data/old.txt", "to be removed"},
                      {"game.exe", Bytes(2, 40000)}};
const Tree kAfter = {{"data", kFolder},
                     {"data/rules.2da", Words(3, 5200)},
                     {"data/added.txt", "new in this release"},
                     {"game.exe", Edit(Bytes(2, 40000), 7, 20)}};

// The patch with its index changed by `change`, sealed again.
std::string Reassemble(const std::string& patch, const std::function<void(PatchIndex&)>& change) {
  // The data size is taken before the change, so a change to the entries cannot move the end of
  // the data slice. Checks here are EXPECT because ASSERT needs a function that returns void.
  MemorySource source(patch);
  PatchIndex index;
  EXPECT_TRUE(ReadPatch(source, &index).ok());
  const uint64_t data_size = DataSize(index);
  change(index);
  return AssemblePatch(std::string_view(patch).substr(kPreludeSize, data_size), index);
}

// Returns a pointer into the vector, or null when no entry has exactly this path. The callers
// dereference it at once, so the path they pass must be in the patch built from their trees.
Entry* Find(std::vector<Entry>& entries, const std::string& path) {
  for (Entry& entry : entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

// One row of the table. The optional members come last and in this order, so a row that needs
// `meanwhile` must also spell out `file` and `expected_v2`.
struct ErrorCase {
  const char* name;
  uint32_t expected;  // the same for every format version, unless `expected_v2` is set
  // Spoils the target, the patch or the disk before the apply.
  std::function<void(const std::string& target, const std::string& patch, FaultDisk& disk)> spoil;
  const char* file = "";  // the file the error names, the last one announced by a 7
  uint32_t expected_v2 = 0;
  // What the spoil does to the target during the apply, if anything.
  std::function<void(Tree&)> meanwhile = [](Tree&) {};
};

class ApplyErrorTest : public EngineTest,
                       public ::testing::WithParamInterface<std::tuple<ErrorCase, uint32_t>> {};

// The order matters: the tree is read after the spoil, so damage done beforehand belongs to the
// state that must survive the apply.
TEST_P(ApplyErrorTest, ReportsTheNumberAndChangesNothing) {
  const auto& [c, version] = GetParam();
  BuildOptions options;
  options.version = version;
  Prepare(kBefore, kAfter, options);
  FaultDisk disk;
  c.spoil(target_, patch_, disk);
  // TargetMissing leaves no folder to read, so an empty tree stands for it.
  const Tree spoiled = fs::exists(target_) ? ReadTree(target_) : Tree();

  // Zero in `expected_v2` means no difference between versions. NewFileDoesNotVerify sets it, so
  // it expects kVerifyFailed in version 1 and kWrongContents in versions 2 to 4.
  const uint32_t expected = version >= 2 && c.expected_v2 ? c.expected_v2 : c.expected;
  EXPECT_EQ(Apply(true, &disk), expected);
  const std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  // The trailing space ends the number: without it, a search for ept1 would also match ept15.
  EXPECT_NE(errors[0].find("vxpatch: ept" + std::to_string(expected) + " "), std::string::npos)
      << errors[0];
  // Cases with an empty `file` skip the name checks.
  if (*c.file) {
    // The updater names the file of an error by the last file announced.
    std::string announced;
    // Each file start overwrites the one before, so what remains after the loop is the last file
    // announced.
    for (const Call& call : calls_) {
      if (call.id == kMsgFileStart) announced = call.text;
    }
    EXPECT_EQ(announced, c.file);
    EXPECT_NE(errors[0].find(c.file), std::string::npos);
  }
  if (fs::exists(target_)) {
    // A hook that fires during the apply has not yet run when the snapshot is taken, so its effect
    // is replayed on a copy. For OldFileShrinksWhileRead the snapshot holds 40000 bytes of
    // game.exe and `meanwhile` cuts them to 1000.
    Tree expected_tree = spoiled;
    c.meanwhile(expected_tree);
    EXPECT_EQ(ReadTree(target_), expected_tree);
  }
}

// Combine pairs each case with each format version, and the name generator at the end keeps the
// pairs apart, as in DiskFullV3.
INSTANTIATE_TEST_SUITE_P(
    Errors, ApplyErrorTest,
    ::testing::Combine(
        ::testing::Values(
            ErrorCase{"TargetMissing", kNoTargetFolder,
                      [](const std::string& target, const std::string&, FaultDisk&) {
                        fs::remove_all(target);
                      }},
            ErrorCase{"PatchMissing", kNoPatchFile,
                      [](const std::string&, const std::string& patch, FaultDisk&) {
                        fs::remove(patch);
                      }},
            ErrorCase{"PatchIsAFolder", kPatchUnreadable,
                      [](const std::string&, const std::string& patch, FaultDisk&) {
                        fs::remove(patch);
                        fs::create_directory(patch);
                      }},
            ErrorCase{"NewerFormat", kIncompatibleFormat,
                      [](const std::string&, const std::string& patch, FaultDisk&) {
                        // Sealing the patch again makes the version number the only thing wrong
                        // with it. The result does not depend on which version the patch was built
                        // with.
                        WriteFile(patch, Reassemble(ReadFile(patch), [](auto& index) {
                                    index.version = kFormatVersion + 1;
                                  }));
                      }},
            ErrorCase{"FlippedBit", kInvalidPatch,
                      [](const std::string&, const std::string& patch, FaultDisk&) {
                        std::string bytes = ReadFile(patch);
                        // XOR always changes the byte, whatever its value. The patch is not sealed
                        // again here, so the damage has to be noticed from the bytes themselves.
                        bytes[bytes.size() / 2] ^= 0x10;
                        WriteFile(patch, bytes);
                      }},
            ErrorCase{"OldFileMissing", kOldFileMissing,
                      [](const std::string& target, const std::string&, FaultDisk&) {
                        fs::remove(target + "/data/rules.2da");
                      },
                      "data/rules.2da"},
            ErrorCase{"AddedFileInTheWay", kNewFileExists,
                      [](const std::string& target, const std::string&, FaultDisk&) {
                        // The user's file is part of the snapshot, so the tree comparison also
                        // proves that it was not overwritten.
                        WriteFile(target + "/data/added.txt", "the user's own file");
                      },
                      "data/added.txt"},
            ErrorCase{"OldFileIsAFolder", kOldFileOpen,
                      [](const std::string& target, const std::string&, FaultDisk&) {
                        // The file has to go first, because a folder cannot be created under a
                        // name that is taken.
                        fs::remove(target + "/game.exe");
                        fs::create_directory(target + "/game.exe");
                      },
                      "game.exe"},
            ErrorCase{"WriteFails", kWriteFailure,
                      [](const std::string&, const std::string&, FaultDisk& disk) {
                        // The fault is aimed at the temporary files, whose names contain .new, and
                        // not at one game file, so the case gives no file name to check.
                        disk.Fail("write", ".new", EIO);
                      }},
            ErrorCase{"SyncFails", kWriteFailure,
                      [](const std::string&, const std::string&, FaultDisk& disk) {
                        disk.Fail("sync", ".new", EIO);
                      }},
            ErrorCase{"ReadFails", kReadFailure,
                      [](const std::string&, const std::string&, FaultDisk& disk) {
                        disk.Fail("read", "game.exe", EIO);
                      },
                      "game.exe"},
            ErrorCase{"RenameFailsDuringTheCommit", kRenameFailure,
                      [](const std::string&, const std::string&, FaultDisk& disk) {
                        // The pattern picks out the one rename that puts the new game.exe in
                        // place. Renames of other files that came before it must be undone for the
                        // tree to match the snapshot.
                        disk.Fail("rename", ".new -> game.exe", EIO);
                      }},
            // Version 2 proves the old bytes by the new digest: a file that
            // does not verify had other old bytes.
            ErrorCase{"NewFileDoesNotVerify", kVerifyFailed,
                      [](const std::string&, const std::string& patch, FaultDisk&) {
                        WriteFile(patch, Reassemble(ReadFile(patch), [](PatchIndex& index) {
                                    // Only the recorded digest is altered. The patch is sealed
                                    // again, so it reads as valid and the mismatch shows up only
                                    // once the file is worked on.
                                    Find(index.entries, "game.exe")->new_sha[0] ^= 1;
                                  }));
                      },
                      "game.exe", kWrongContents},
            ErrorCase{"OldFileChangedWithinTheSameSize", kWrongContents,
                      [](const std::string& target, const std::string&, FaultDisk&) {
                        std::string bytes = ReadFile(target + "/game.exe");
                        // The file stays 40000 bytes long, so comparing sizes cannot reveal the
                        // change.
                        bytes[100] ^= 1;
                        WriteFile(target + "/game.exe", bytes);
                      },
                      "game.exe"},
            ErrorCase{"DiskFull", kDiskSpace,
                      [](const std::string&, const std::string&, FaultDisk& disk) {
                        // The limit is well below the 40000 bytes of game.exe alone.
                        disk.SetFreeSpace(4096);
                      }},
            ErrorCase{"WrongContents", kWrongContents,
                      [](const std::string& target, const std::string&, FaultDisk&) {
                        WriteFile(target + "/game.exe", Bytes(99, 40000));
                      },
                      "game.exe"},
            ErrorCase{"WrongSize", kWrongContents,
                      [](const std::string& target, const std::string&, FaultDisk&) {
                        WriteFile(target + "/game.exe", Bytes(99, 100));
                      },
                      "game.exe"},
            ErrorCase{"DeletedFileChanged", kWrongContents,
                      [](const std::string& target, const std::string&, FaultDisk&) {
                        // The new text is 14 bytes instead of 13. A file the patch would delete is
                        // checked like one it would change, so a user's edits are not thrown away
                        // with it.
                        WriteFile(target + "/data/old.txt", "to be removed!");
                      },
                      "data/old.txt"},
            // Old files that shrink while they are read: the old-file error,
            // never a signal.
            ErrorCase{"OldFileShrinksWhileRead", kWrongContents,
                      [](const std::string& target, const std::string&, FaultDisk& disk) {
                        // The hook runs later, inside the apply, when this function has already
                        // returned, so it captures its own copy of the path.
                        disk.Before("read", "game.exe",
                                    [target] { fs::resize_file(target + "/game.exe", 1000); });
                      },
                      "game.exe", 0, [](Tree& tree) { tree["game.exe"].resize(1000); }},
            ErrorCase{"DeletedFileShrinksWhileChecked", kWrongContents,
                      [](const std::string& target, const std::string&, FaultDisk& disk) {
                        disk.Before("read", "old.txt",
                                    [target] { fs::resize_file(target + "/data/old.txt", 3); });
                      },
                      "data/old.txt", 0, [](Tree& tree) { tree["data/old.txt"].resize(3); }},
            // The engine's own names: refused before anything is done.
            ErrorCase{"PatchNamesTheJournal", kInvalidPatch,
                      [](const std::string&, const std::string& patch, FaultDisk&) {
                        // The seal is valid again after the change, so the refusal has to come
                        // from the name and not from a damaged patch.
                        WriteFile(patch, Reassemble(ReadFile(patch), [](PatchIndex& index) {
                                    Find(index.entries, "data/added.txt")->path =
                                        ".vxpatch.journal";
                                  }));
                      }}),
        ::testing::Values(1u, 2u, 3u, 4u)),
    [](const ::testing::TestParamInfo<std::tuple<ErrorCase, uint32_t>>& info) {
      return std::string(std::get<0>(info.param).name) + "V" +
             std::to_string(std::get<1>(info.param));
    });

// Links in the target are never followed, so nothing outside it is read or written.
TEST_F(EngineTest, OldFileBehindALinkIsRefused) {
  Prepare({{"data", kFolder}, {"data/rules.2da", "1"}},
          {{"data", kFolder}, {"data/rules.2da", "2"}});
  const std::string outside = work_ + "/outside";
  fs::create_directory(outside);
  // The real folder moves outside and a link takes its place, so the path still leads to a file
  // with the right old bytes. The link is then the only reason left to refuse it.
  fs::rename(target_ + "/data", outside + "/data");
  fs::create_directory_symlink(outside + "/data", target_ + "/data");
  const Tree before_outside = ReadTree(outside);
  const Tree before = ReadTree(target_);
  EXPECT_EQ(Apply(), kOldFileOpen);
  EXPECT_EQ(ReadTree(outside), before_outside);
  EXPECT_EQ(ReadTree(target_), before);
}

TEST_F(EngineTest, AddedFileBehindALinkIsRefused) {
  Prepare({{"data", kFolder}}, {{"data", kFolder}, {"data/added.txt", "x"}});
  const std::string outside = work_ + "/outside";
  fs::create_directory(outside);
  // This works because the old tree puts nothing in the folder: fs::remove fails on a folder that
  // is not empty.
  fs::remove(target_ + "/data");
  fs::create_directory_symlink(outside, target_ + "/data");
  EXPECT_EQ(Apply(), kNewFileCreate);
  EXPECT_TRUE(fs::is_empty(outside));
}

// The old file shrinks after the check, while its bytes are read to be patched: the
// old-file error, never a crash, and nothing changed.
class ShrinkTest : public EngineTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ShrinkTest, OldFileThatShrinksWhilePatchedIsTheOldFileError) {
  BuildOptions options;
  options.version = GetParam();
  Prepare(kBefore, kAfter, options);
  // The last argument of Before is the number of matching reads to let pass. From version 2 the
  // first read is already the one that patches, so nothing is skipped.
  FaultDisk disk;
  // Version 1 reads the file once in the check to hash it, then to patch it.
  disk.Before(
      "read", "game.exe", [&] { fs::resize_file(target_ + "/game.exe", 1000); },
      GetParam() == 1 ? 1 : 0);
  EXPECT_EQ(Apply(true, &disk), kWrongContents);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("game.exe"), std::string::npos);
  // The expected tree starts from the old one and not from the new: the only change allowed is the
  // cut the hook itself made.
  Tree expected = ReadTree(old_);
  expected["game.exe"].resize(1000);
  EXPECT_EQ(ReadTree(target_), expected);
}

// With -u a file as large as its old and its new state whose new file does not verify
// is read again, to see whether it is new already.
TEST_P(ShrinkTest, FileThatShrinksWhileCheckedAsNewIsTheOldFileError) {
  BuildOptions options;
  options.version = GetParam();
  Prepare(kBefore, kAfter, options);
  // One changed byte keeps the size at 40000, so the file still has the size of both its old and
  // its new state.
  std::string bytes = ReadFile(target_ + "/game.exe");
  bytes[100] ^= 1;
  WriteFile(target_ + "/game.exe", bytes);
  FaultDisk disk;
  // The counts are the reverse of those in the test above. From version 2 the first read patches,
  // its result does not verify, and the hook takes the second read; in version 1 it takes the
  // first, which hashes the file in the check.
  disk.Before(
      "read", "game.exe", [&] { fs::resize_file(target_ + "/game.exe", 1000); },
      GetParam() == 1 ? 0 : 1);
  EXPECT_EQ(Apply(true, &disk), kWrongContents);
  // The changed byte at offset 100 lies within the first 1000, so the expected contents come from
  // `bytes` and not from the old tree.
  bytes.resize(1000);
  Tree expected = ReadTree(old_);
  expected["game.exe"] = bytes;
  EXPECT_EQ(ReadTree(target_), expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, ShrinkTest, ::testing::Values(1u, 2u, 3u, 4u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "V" + std::to_string(info.param);
                         });

// A journal that puts a game file over the engine's own files, as an engine that took
// a patch naming them would have written it: the renames refuse, nothing is lost.
TEST_F(EngineTest, RenamesNeverPutAFileOverTheEnginesOwn) {
  Prepare(kBefore, kAfter);
  Journal journal;
  journal.token = "0123456789abcdef";
  journal.staged = true;
  // The second name differs from the lock's in case and the third lies in a subfolder, so an exact
  // comparison with names at the top of the target would miss both.
  for (const char* target : {".vxpatch.journal", ".VXPATCH.LOCK", "data/.vxpatch.journal"}) {
    fs::remove_all(target_);
    MakeTree(target_, kBefore);
    // The temporary file goes into the same folder as the name it is to replace. Its number, 1,
    // must match the one in the journal entry below.
    WriteFile(target_ + "/" + std::string(ParentOf(target)) + "/" + journal.Temp(1), "a game file");
    journal.puts = {{target, 1, true}};
    WriteFile(target_ + "/.vxpatch.journal", EncodeJournal(journal));
    // Read after the temporary file and the journal are planted. The apply must leave the tree as
    // it is here even though it acts on the journal.
    const Tree before = ReadTree(target_);
    EXPECT_EQ(Apply(), kRenameFailure) << target;
    EXPECT_EQ(ReadTree(target_), before) << target;
  }
  // One that would move a game file onto the journal is not one an apply writes: it is
  // set aside, and the game file stays where it is.
  fs::remove_all(target_);
  MakeTree(target_, kBefore);
  // Written by hand, since this is a journal that an apply does not write. The digest covers only
  // the two lines built here: it is computed before its own line and the staged line are appended.
  std::string text =
      "vxpatch journal 1\nput\tgame.exe\t" + journal.Temp(1) + "\t.vxpatch.journal\t0\n";
  text += "sha256\t" + HexOf(Sha256Of(text.data(), text.size())) + "\nstaged\n";
  WriteFile(target_ + "/.vxpatch.journal", text);
  WriteFile(target_ + "/" + journal.Temp(1), "a game file");
  EXPECT_EQ(Apply(true, nullptr, 1), kResultStopped);
  // The planted temporary file stays under its own name, and game.exe must still hold its old
  // bytes.
  Tree expected = ReadTree(old_);
  expected[journal.Temp(1)] = "a game file";
  EXPECT_EQ(ReadTree(target_), expected);
}

// Names from a patch are shown with their control bytes written as \xNN, so that a name
// cannot rewrite what a terminal shows; UTF-8 names stay as they are.
class MessageTest : public EngineTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  static void ExpectPrintable(const std::string& text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xc3 would be negative there and
    // count as less than 0x20. Line feeds pass, since whole output of several lines is checked
    // too.
    for (char c : text) {
      EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f)
          << "byte " << int(c) << " in: " << text;
    }
  }
};

TEST_P(MessageTest, ControlBytesOfARefusedNameAreEscaped) {
  BuildOptions options;
  options.version = GetParam();
  Prepare(kBefore, kAfter, options);
  WriteFile(patch_, Reassemble(ReadFile(patch_), [](PatchIndex& index) {
              Find(index.entries, "data/added.txt")->path = "x\x1b[2K\r\a\napplied";
            }));
  EXPECT_EQ(Apply(), kInvalidPatch);
  ASSERT_EQ(Errors().size(), 1u);
  // Only the control bytes are replaced: ESC becomes \x1b while the printable [2K after it stays,
  // and CR, BEL and LF become \x0d, \x07 and \x0a.
  EXPECT_NE(Errors()[0].find(": x\\x1b[2K\\x0d\\x07\\x0aapplied"), std::string::npos)
      << Errors()[0];
  ExpectPrintable(Errors()[0]);
#ifdef VXPATCH_EXE
  std::string output;
  EXPECT_EQ(RunTool("'" VXPATCH_EXE "' apply '" + target_ + "' '" + patch_ + "'", &output), 1);
  ExpectPrintable(output);
  // ExpectPrintable lets line feeds through, so a raw one from the name needs this check of its
  // own.
  EXPECT_EQ(output.find("\napplied"), std::string::npos) << output;
  EXPECT_EQ(RunTool("'" VXPATCH_EXE "' info '" + patch_ + "'", &output), 1);
  ExpectPrintable(output);
#endif
  EXPECT_EQ(ReadTree(target_), ReadTree(old_));
}

TEST_P(MessageTest, NamesThatAreNotPlainTextAreEscapedAndUtf8StaysReadable) {
  BuildOptions options;
  options.version = GetParam();
  Prepare({{"donn\u00e9es", kFolder}, {"donn\u00e9es/\u00e9p\u00e9e.2da", Words(1, 900)}},
          {{"donn\u00e9es", kFolder}, {"donn\u00e9es/\u00e9p\u00e9e.2da", Words(2, 900)}}, options);
  // With the file gone the error has to print its name, which is what the test is after.
  fs::remove(target_ + "/donn\u00e9es/\u00e9p\u00e9e.2da");
  EXPECT_EQ(Apply(), kOldFileMissing);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "vxpatch: ept15 old file missing: donn\u00e9es/\u00e9p\u00e9e.2da");

  // A C1 control (CSI, in UTF-8) and a byte that is no UTF-8: names a patch may hold.
  const std::string odd =
      "donn\u00e9es/\xc2\x9b"
      "31m\xff.2da";
  // The literal above is in two pieces because a hex escape takes in all hex digits that follow,
  // so \x9b would swallow the 31. The target has no file of this name, so the same error comes
  // back with the odd name in it.
  WriteFile(patch_, Reassemble(ReadFile(patch_), [&](PatchIndex& index) {
              Find(index.entries, "donn\u00e9es/\u00e9p\u00e9e.2da")->path = odd;
            }));
  EXPECT_EQ(Apply(), kOldFileMissing);
  ASSERT_EQ(Errors().size(), 1u);
  // The bytes c2 9b are valid UTF-8 but encode a control character, and ff cannot occur in UTF-8
  // at all, so both are escaped while the accented letters stay.
  EXPECT_EQ(Errors()[0], "vxpatch: ept15 old file missing: donn\u00e9es/\\xc2\\x9b31m\\xff.2da");
#ifdef VXPATCH_EXE
  for (const char* verb : {"apply '", "info '"}) {
    std::string output;
    // The info command takes only the patch. For apply, the added quotes close the target's
    // argument and open the patch's.
    const std::string target = std::string(verb) == "info '" ? "" : target_ + "' '";
    RunTool("'" VXPATCH_EXE "' " + std::string(verb) + target + patch_ + "'", &output);
    EXPECT_EQ(output.find("\xc2\x9b"), std::string::npos) << output;
    EXPECT_EQ(output.find("\xff"), std::string::npos) << output;
    EXPECT_NE(output.find("donn\u00e9es/\\xc2\\x9b31m\\xff.2da"), std::string::npos) << output;
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Versions, MessageTest, ::testing::Values(1u, 2u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "V" + std::to_string(info.param);
                         });

TEST_F(EngineTest, TemporaryFileCannotBeCreated) {
  Prepare(kBefore, kAfter);
  FaultDisk disk;
  disk.Fail("create", ".new", EACCES, 1);  // the second file's
  EXPECT_EQ(Apply(true, &disk), kTempFile);
  // The first temporary file was already created when the second one failed, so it has to be gone
  // again.
  EXPECT_EQ(ReadTree(target_), ReadTree(old_));
}

TEST_F(EngineTest, UnknownOptionOrBadCommand) {
  // In turn: an unknown option, one path too few, one path too many, and a quote that is never
  // closed.
  for (const char* command : {"\"a\" \"b\" -x ", "\"a\" ", "\"a\" \"b\" \"c\"", "\"a\" \"b"}) {
    std::vector<std::string> texts;
    EXPECT_EQ(RunCommand(command, {}), kBadCommand) << command;
    // The same failure gives two results: without a callback the error number itself comes back,
    // while a callback that answers false turns it into kResultStopped.
    EXPECT_EQ(RunCommand(command,
                         [&](uint32_t id, void* param) {
                           if (id == kMsgError) texts.push_back(static_cast<const char*>(param));
                           return false;
                         }),
              kResultStopped);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("vxpatch: ept1 ", 0), 0u) << texts[0];
  }
}

TEST_F(EngineTest, ErrorWithoutCallbackIsTheResult) {
  Prepare(kBefore, kAfter);
  WriteFile(target_ + "/game.exe", "changed by the user");
  EXPECT_EQ(ApplyPatch(target_, patch_, {}, {}), kWrongContents);
}

TEST_F(EngineTest, StopAnswerToAnErrorGivesStopped) {
  Prepare(kBefore, kAfter);
  WriteFile(target_ + "/game.exe", "changed by the user");
  // The callback agrees to everything but the error, so it is the answer to the error that
  // replaces kWrongContents.
  EXPECT_EQ(ApplyPatch(target_, patch_, {}, [](uint32_t id, void*) { return id != kMsgError; }),
            kResultStopped);
}

TEST_F(EngineTest, AnotherApplyHoldsTheFolder) {
  Prepare(kBefore, kAfter);
  // A flock belongs to the open file description, so this one blocks the engine's own open of the
  // file even within the same process.
  const int fd = open((target_ + "/.vxpatch.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(Apply(), kResultBusy);
  // A busy folder is reported by the result alone, before any message is sent.
  EXPECT_TRUE(calls_.empty());
  // Closing the only descriptor releases the lock, so the next apply can go through.
  close(fd);
  fs::remove(target_ + "/.vxpatch.lock");
  EXPECT_EQ(Apply(), 0u);
  EXPECT_EQ(ReadTree(target_), ReadTree(new_));
}

}  // namespace
}  // namespace vxpatch::testing
