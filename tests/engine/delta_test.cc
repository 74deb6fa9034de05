// Both delta methods reproduce the new bytes exactly, and their decoders refuse
// damaged data without reading or writing out of bounds.
#include <string>
#include <vector>

#include "tests/engine/engine_test_util.h"
#include "vxpatch/delta.h"

namespace vxpatch::testing {
namespace {

struct Pair {
  const char* name;
  std::string old_bytes, new_bytes;
};

std::vector<Pair> Pairs() {
  const std::string base = Words(1, 20000) + Bytes(2, 20000);
  std::string inserted = base, removed = base;
  inserted.insert(15000, Bytes(3, 3000));
  removed.erase(5000, 7000);
  std::string periodic;
  for (int i = 0; i < 5000; ++i) periodic += "abcab";
  return {{"Empty", "", ""},
          {"NoOld", "", Words(4, 3000)},
          {"NothingNew", Words(5, 3000), ""},
          {"Identical", base, base},
          {"Edited", base, Edit(base, 6, 50)},
          {"Inserted", base, inserted},
          {"Removed", base, removed},
          {"Zeros", std::string(30000, '\0'), std::string(31000, '\0')},
          {"Periodic", periodic, periodic.substr(3) + "abc"},
          {"Unrelated", Bytes(7, 9000), Bytes(8, 9000)}};
}

TEST(DeltaTest, BothMethodsRoundTrip) {
  SegmentDecoder decoder;
  for (const Pair& pair : Pairs()) {
    if (pair.new_bytes.empty()) continue;  // segments are never empty
    for (bool suffix : {false, true}) {
      std::string data;
      ASSERT_TRUE(suffix ? EncodeSuffix(pair.old_bytes, pair.new_bytes, {}, &data)
                         : EncodeZstd(pair.old_bytes, pair.new_bytes, {}, &data))
          << pair.name;
      std::vector<uint8_t> out(pair.new_bytes.size());
      ASSERT_TRUE(suffix ? decoder.DecodeSuffix(pair.old_bytes, data, out.data(), out.size())
                         : decoder.DecodeZstd(pair.old_bytes, data, out.data(), out.size()))
          << pair.name << (suffix ? " suffix" : " zstd");
      EXPECT_EQ(std::string(out.begin(), out.end()), pair.new_bytes) << pair.name;
    }
  }
}

TEST(DeltaTest, DamagedDataIsRefusedOrHarmless) {
  const std::string old_bytes = Words(1, 8000), new_bytes = Edit(old_bytes, 2, 20) + "tail";
  SegmentDecoder decoder;
  for (bool suffix : {false, true}) {
    std::string data;
    ASSERT_TRUE(suffix ? EncodeSuffix(old_bytes, new_bytes, {}, &data)
                       : EncodeZstd(old_bytes, new_bytes, {}, &data));
    std::vector<uint8_t> out(new_bytes.size());
    const auto decode = [&](const std::string& bytes, size_t size) {
      out.assign(size, 0);
      return suffix ? decoder.DecodeSuffix(old_bytes, bytes, out.data(), size)
                    : decoder.DecodeZstd(old_bytes, bytes, out.data(), size);
    };
    for (size_t cut = 0; cut < data.size(); ++cut) {
      EXPECT_FALSE(decode(data.substr(0, cut), new_bytes.size())) << "cut at " << cut;
    }
    EXPECT_FALSE(decode(data + "x", new_bytes.size()));
    EXPECT_FALSE(decode(data, new_bytes.size() - 1));
    EXPECT_FALSE(decode(data, new_bytes.size() + 1));
    // A flipped bit may still decode (to anything: the new file's checksum decides),
    // but never reads or writes outside the buffers, which the sanitizer build checks.
    for (size_t at = 0; at < data.size(); ++at) {
      std::string flipped = data;
      flipped[at] ^= 0x20;
      decode(flipped, new_bytes.size());
    }
  }
}

TEST(DeltaTest, SuffixSortWinsOnShiftedCode) {
  // Code-like data where a release shifts every address by a constant, as a
  // relinked program does: the suffix-sort delta's diff stream holds the shift.
  std::string old_bytes, new_bytes;
  std::mt19937 random(5);
  for (uint32_t i = 0; i < 20000; ++i) {
    const uint32_t op = random() % 16, address = 0x401000 + (random() % 4096) * 16;
    for (uint32_t word : {op, address}) {
      old_bytes.append(reinterpret_cast<const char*>(&word), 4);
      const uint32_t moved = word == address ? word + 0x40 : word;
      new_bytes.append(reinterpret_cast<const char*>(&moved), 4);
    }
  }
  std::string zstd, suffix;
  ASSERT_TRUE(EncodeZstd(old_bytes, new_bytes, {}, &zstd));
  ASSERT_TRUE(EncodeSuffix(old_bytes, new_bytes, {}, &suffix));
  EXPECT_LT(suffix.size() * 2, zstd.size());
}

}  // namespace
}  // namespace vxpatch::testing
