// The executable transform: the instruction decoder finds the fields it must, a
// program is patched in the projected space byte for byte, and a damaged movement, a
// changed old program or one that shrinks meanwhile fail as any old file would.
#include <cstring>

#include "engine/src/exe_scan.h"
#include "engine/src/exe_transform.h"
#include "tests/engine/engine_test_util.h"
#include "vxpatch/format.h"

namespace vxpatch::testing {
namespace {

TEST(InstructionDecoderTest, LengthsAndAddressFields) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    bool x64;
    int length, relative_at, based_at;
  };
  const Case cases[] = {
      {"\xe8\x10\x20\x30\x40"s, true, 5, 1, 0},                       // call rel32
      {"\x0f\x84\x00\x01\x00\x00"s, true, 6, 2, 0},                   // je rel32
      {"\xeb\x05"s, true, 2, 0, 0},                                   // jmp rel8
      {"\x48\x8d\x05\x11\x22\x33\x44"s, true, 7, 3, 0},               // lea rax, [rip+x]
      {"\xc7\x05\x01\x02\x03\x04\x05\x06\x07\x08"s, true, 10, 2, 0},  // mov [rip+x], imm32
      {"\x66\xe8\x10\x20"s, false, 4, 0, 0},                          // call rel16
      {"\x8b\x83\x10\x20\x30\x40"s, false, 6, 0, 2},                  // mov eax, [ebx+disp32]
      {"\x81\xc3\x10\x20\x30\x40"s, false, 6, 2, 0},                  // add ebx, GOT distance
      {"\x48\xb8\x01\x02\x03\x04\x05\x06\x07\x08"s, true, 10, 0, 0},  // mov rax, imm64
      {"\xc5\xf9\x6f\x05\x01\x02\x03\x04"s, true, 8, 4, 0},           // vmovdqa xmm0, [rip+x]
      {"\x0f\x3a\x0f\xc1\x08"s, true, 5, 0, 0},                       // palignr ..., imm8
      {"\xf7\xc1\x01\x00\x00\x00"s, false, 6, 0, 0},                  // test ecx, imm32
      {"\xe8\x10\x20"s, true, 1, 0, 0},                               // cut short: one byte
      {"\x66\x66\x66\x66\x66\x66\x66\x66\x66\x66\x66\x66\x66\x66\x66\x90"s, true, 1, 0, 0},
  };
  for (const Case& c : cases) {
    int relative_at = -1, based_at = -1;
    const int length = DecodeInstruction(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                         c.bytes.size(), c.x64, &relative_at, &based_at);
    EXPECT_EQ(length, c.length) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(relative_at, c.relative_at) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(based_at, c.based_at) << ::testing::PrintToString(c.bytes);
  }
}

// The packed map against a plain one (a kind per byte): the same fields are taken and
// refused, at every distance from one another and from the end.
TEST(FieldMapTest, KeepsFieldsApartAsAPlainMapWould) {
  constexpr uint64_t kSize = 203;  // not a multiple of 4: the last group is short
  uint32_t state = 7;
  for (int map_number = 0; map_number < 100; ++map_number) {
    FieldMap map(kSize);
    std::vector<FieldKind> plain(kSize, FieldKind::kNone);
    for (int mark = 0; mark < 80; ++mark) {
      state = state * 1103515245u + 12345u;
      const uint64_t offset = (state >> 8) % (kSize + 2);
      const auto kind = static_cast<FieldKind>((state >> 20) % 4);
      bool free = kind != FieldKind::kNone && offset + 4 <= kSize;
      for (uint64_t at = offset >= 3 ? offset - 3 : 0; free && at < offset + 4; ++at) {
        free = plain[at] == FieldKind::kNone;
      }
      ASSERT_EQ(map.Mark(offset, kind), free) << offset;
      if (free) plain[offset] = kind;
    }
    for (uint64_t at = 0; at < kSize + 8; ++at) {
      ASSERT_EQ(map.At(at), at < kSize ? plain[at] : FieldKind::kNone) << at;
    }
  }
  EXPECT_LE(FieldMap::MemoryFor(kMaxExeSize), kMaxExeSize / 8);
}

TEST(MovementTest, StoredFormRoundTripsAndRefusesWhatIsMalformed) {
  Movement movement;
  movement.steps = {{0x1000, 16}, {0x2000, -48}, {0x9000, 4096}};
  Movement back;
  ASSERT_TRUE(DecodeMovement(EncodeMovement(movement), kMaxSteps, &back));
  ASSERT_EQ(back.steps.size(), 3u);
  EXPECT_EQ(back.ShiftAt(0xfff), 0);
  EXPECT_EQ(back.ShiftAt(0x1000), 16);
  EXPECT_EQ(back.ShiftAt(0x8fff), -48);
  EXPECT_EQ(back.ShiftAt(~uint64_t{0}), 4096);
  const std::string stored = EncodeMovement(movement);
  EXPECT_FALSE(DecodeMovement(stored, 2, &back)) << "more steps than allowed";
  EXPECT_FALSE(DecodeMovement(stored + "x", kMaxSteps, &back)) << "trailing bytes";
  EXPECT_FALSE(DecodeMovement(stored.substr(0, stored.size() - 1), kMaxSteps, &back));
  EXPECT_FALSE(DecodeMovement(std::string("\x02\x01\x02\x00\x02", 5), kMaxSteps, &back))
      << "two steps at one address";
}

class TransformTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    before_ = TestProgram(0);
    after_ = TestProgram(1);
    if (before_.empty() || after_.empty()) GTEST_SKIP() << "no g++ to build the programs";
    Prepare({{"bin", kFolder}, {"bin/game.exe", before_}},
            {{"bin", kFolder}, {"bin/game.exe", after_}});
  }

  const Entry* Program(PatchIndex* index) {
    const std::string bytes = ReadFile(patch_);
    MemorySource source(bytes);
    EXPECT_TRUE(ReadPatch(source, index).ok());
    for (const Entry& entry : index->entries) {
      if (entry.path == "bin/game.exe") return &entry;
    }
    return nullptr;
  }

  std::string before_, after_;
};

TEST_F(TransformTest, ProgramIsPatchedThroughTheTransformAndSmaller) {
  PatchIndex index;
  const Entry* entry = Program(&index);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->flags & kFlagTransform);
  EXPECT_FALSE(entry->movement.empty());
  ASSERT_EQ(Apply(), 0u);
  EXPECT_EQ(ReadTree(target_), ReadTree(new_));

  BuildOptions options;
  options.version = 2;
  BuildStats without;
  std::string error;
  ASSERT_TRUE(BuildPatch(old_, new_, work_ + "/v2.rtp", options, &without, &error)) << error;
  EXPECT_LT(stats_.patch_size, without.patch_size);
}

TEST_F(TransformTest, OutputDoesNotDependOnThreads) {
  const std::string first = ReadFile(patch_);
  BuildOptions options;
  options.threads = 1;
  options.memory_budget = 128 << 20;
  std::string error;
  ASSERT_TRUE(BuildPatch(old_, new_, patch_, options, nullptr, &error)) << error;
  EXPECT_EQ(ReadFile(patch_), first);
}

TEST_F(TransformTest, ChangedOldProgramIsAWrongOldFile) {
  std::string bytes = before_;
  bytes[bytes.size() / 2] ^= 0x40;
  WriteFile(target_ + "/bin/game.exe", bytes);
  const Tree before = ReadTree(target_);
  EXPECT_EQ(Apply(), kWrongContents);
  EXPECT_EQ(ReadTree(target_), before);
}

TEST_F(TransformTest, OldProgramThatShrinksWhileScannedIsAWrongOldFile) {
  FaultDisk disk;
  disk.Before("read", "game.exe", [&] { fs::resize_file(target_ + "/bin/game.exe", 100); });
  EXPECT_EQ(Apply(true, &disk), kWrongContents);
  Tree expected = ReadTree(old_);
  expected["bin/game.exe"].resize(100);
  EXPECT_EQ(ReadTree(target_), expected);
}

TEST_F(TransformTest, DamagedMovementIsAnInvalidPatch) {
  PatchIndex index;
  ASSERT_NE(Program(&index), nullptr);
  const std::string bytes = ReadFile(patch_);
  const uint64_t data_size = DataSize(index);
  for (const char* movement : {"\xff", "\x01\x00", "\x05\x01\x01"}) {
    for (Entry& entry : index.entries) {
      if (entry.flags & kFlagTransform) entry.movement = movement;
    }
    WriteFile(patch_,
              AssemblePatch(std::string_view(bytes).substr(kPreludeSize, data_size), index));
    EXPECT_EQ(Apply(), kInvalidPatch) << ::testing::PrintToString(std::string(movement));
    EXPECT_EQ(ReadTree(target_), ReadTree(old_));
  }
}

// Format 4 reads a 32-bit DLL's export and frame tables as addresses too: its patch is
// smaller than format 3's and gives the same file.
TEST_F(EngineTest, DllExportsAndFramesAreProjectedFromFormat4) {
  const std::string before = TestDll(0), after = TestDll(1);
  if (before.empty() || after.empty()) GTEST_SKIP() << "no mingw-w64 g++ to build the DLLs";
  BuildOptions options;
  options.version = 3;
  Prepare({{"game.dll", before}}, {{"game.dll", after}}, options);
  const uint64_t v3 = stats_.patch_size;
  std::string error;
  BuildStats v4;
  ASSERT_TRUE(BuildPatch(old_, new_, patch_, {}, &v4, &error)) << error;
  EXPECT_LT(v4.patch_size, v3);
  ASSERT_EQ(Apply(), 0u);
  EXPECT_EQ(ReadTree(target_), ReadTree(new_));
}

// 32-bit position-independent code in a PE file counts its [register + displacement]
// operands from the GOT that its first program-counter fetch into ebx finds.
TEST(ExeLayoutTest, GotOfA32BitPeFileFromItsFirstProgramCounterFetch) {
  std::string file(0x600, '\0');
  const auto put = [&](size_t at, uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) file[at + k] = static_cast<char>(value >> (8 * k));
  };
  file[0] = 'M';
  file[1] = 'Z';
  put(60, 0x80, 4);
  file.replace(0x80, 4, std::string("PE\0\0", 4));
  put(0x84, 0x14c, 2);  // i386
  put(0x86, 1, 2);      // one section
  put(0x94, 224, 2);    // optional header size
  put(0x98, 0x10b, 2);  // PE32
  put(0x98 + 92, 16, 4);
  const size_t section = 0x98 + 224;
  file.replace(section, 5, ".text");
  put(section + 12, 0x1000, 4);  // RVA
  put(section + 16, 0x200, 4);   // raw size
  put(section + 20, 0x400, 4);   // raw offset
  put(section + 36, 0x60000020, 4);
  // At RVA 0x1000: call the thunk at 0x1100, then add ebx, 0x5000 (at RVA 0x1005).
  file.replace(0x400, 11, std::string("\xe8\xfb\x00\x00\x00\x81\xc3\x00\x50\x00\x00", 11));
  file.replace(0x500, 4, "\x8b\x1c\x24\xc3");
  const ExeReader read = [&](uint64_t offset, void* out, size_t size) {
    if (offset > file.size() || size > file.size() - offset) return false;
    std::memcpy(out, file.data() + offset, size);
    return true;
  };
  ExeLayout layout;
  ASSERT_TRUE(ReadExeLayout(read, file.size(), kLatestScan, &layout));
  ASSERT_EQ(layout.sections.size(), 1u);
  EXPECT_EQ(layout.sections[0].base, 0x6005u);
  ASSERT_TRUE(ReadExeLayout(read, file.size(), kFirstScan, &layout));
  EXPECT_EQ(layout.sections[0].base, 0u) << "format 3 has no such rule";
}

}  // namespace
}  // namespace vxpatch::testing
