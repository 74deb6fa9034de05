// The patch-file reader and what an apply reads after it. The first byte picks the
// target: 0 a whole patch (checksum not enforced, so that damaged indexes get
// through to the parser), 1 a raw index, 2 and 3 one segment of each delta method
// against a fixed old file, 4 a journal.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/journal.h"
#include "vxpatch/delta.h"
#include "vxpatch/format.h"

namespace {

constexpr size_t kMaxNewLength = size_t{1} << 20;

const std::string& OldFile() {
  static const std::string old = [] {
    std::string bytes;
    uint32_t state = 1;
    for (int i = 0; i < 16384; ++i) {
      state = state * 1103515245 + 12345;
      bytes.push_back(static_cast<char>(i % 7 ? 'a' + (state >> 24) % 8 : state >> 16));
    }
    return bytes;
  }();
  return old;
}

void DecodeSegments(std::string_view patch, const std::vector<vxpatch::Entry>& entries) {
  static vxpatch::SegmentDecoder decoder;
  std::vector<uint8_t> out;
  for (const vxpatch::Entry& entry : entries) {
    for (const vxpatch::Segment& segment : entry.segments) {
      if (segment.new_length > kMaxNewLength || segment.data_offset > patch.size() ||
          segment.data_length > patch.size() - segment.data_offset) {
        continue;
      }
      const std::string_view old = std::string_view(OldFile()).substr(
          0, std::min<uint64_t>(segment.old_length, OldFile().size()));
      out.resize(segment.new_length);
      const std::string_view data = patch.substr(segment.data_offset, segment.data_length);
      if (segment.method == vxpatch::Method::kZstd) {
        decoder.DecodeZstd(old, data, out.data(), out.size());
      } else {
        decoder.DecodeSuffix(old, data, out.data(), out.size());
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: {
      vxpatch::MemorySource source(input);
      vxpatch::PatchIndex index;
      vxpatch::ReadOptions options;
      options.verify_checksum = false;
      if (vxpatch::ReadPatch(source, &index, options).ok()) DecodeSegments(input, index.entries);
      break;
    }
    case 1: {
      vxpatch::PatchIndex index;
      index.version = vxpatch::kOldestVersion + data[0] / 5 % 2;
      vxpatch::DecodeIndex(input, 0, uint64_t{1} << 40, &index);
      break;
    }
    case 2:
    case 3: {
      if (input.size() < 3) break;
      static vxpatch::SegmentDecoder decoder;
      const size_t length =
          1 + (static_cast<uint8_t>(input[0]) | static_cast<uint8_t>(input[1]) << 8);
      std::vector<uint8_t> out(length);
      const std::string_view delta = input.substr(2);
      if (data[0] % 5 == 2) {
        decoder.DecodeZstd(OldFile(), delta, out.data(), out.size());
      } else {
        decoder.DecodeSuffix(OldFile(), delta, out.data(), out.size());
      }
      break;
    }
    case 4: {
      vxpatch::Journal journal;
      vxpatch::DecodeJournal(input, &journal);
      break;
    }
  }
  return 0;
}
