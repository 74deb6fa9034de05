// The patch-file reader and what an apply reads after it. The first byte, modulo 7,
// picks the target: 0 a whole patch of any version (checksum not enforced, so that
// damaged indexes get through to the parser), 1 a raw index (version 1 + the first
// byte / 7 modulo 3), 2 and 3 one version 1 segment of each delta method against a
// fixed old file, 4 a journal, 5 one chunk against the same old file: two bytes of new
// length - 1, a byte of part count - 1 (bit 7: the last part is skipped; bit 6: a
// frame chunk), then the chunk's data; 6 a program for the executable transform: a
// byte of movement length, the movement, then the file.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/exe_transform.h"
#include "engine/src/journal.h"
#include "vxpatch/delta.h"
#include "vxpatch/format.h"

namespace {

// Segment lengths come from the patch itself, so DecodeSegments skips those above 1 MiB (1048576
// bytes) instead of allocating whatever a damaged index asks for.
constexpr size_t kMaxNewLength = size_t{1} << 20;

// A 16384-byte old file built from a fixed seed, the same in every process, so that an input which
// fails can be replayed. Each index divisible by 7 gets a byte of any value from the generator;
// the six between are letters from a to h.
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

class MemorySpace : public vxpatch::OldSpace {
 public:
  explicit MemorySpace(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  int Read(uint64_t offset, void* out, size_t size) override {
    // Testing offset first keeps the subtraction from wrapping, so a huge offset or size ends in
    // EIO rather than a read outside bytes_.
    if (offset > bytes_.size() || size > bytes_.size() - offset) return EIO;
    std::memcpy(out, bytes_.data() + offset, size);
    return 0;
  }

 private:
  std::string_view bytes_;
};

void DecodeChunks(std::string_view patch, const vxpatch::PatchIndex& index) {
  static vxpatch::ChunkDecoder decoder;
  const auto parts = vxpatch::ChunkParts(index);
  std::vector<uint8_t> out;
  for (size_t c = 0; c < index.chunks.size(); ++c) {
    const vxpatch::Chunk& chunk = index.chunks[c];
    if (chunk.data_offset > patch.size() || chunk.data_length > patch.size() - chunk.data_offset) {
      continue;
    }
    std::vector<MemorySpace> spaces;
    spaces.reserve(parts[c].size());
    std::vector<vxpatch::DecodePart> decode;
    for (const vxpatch::ChunkPart& part : parts[c]) {
      const vxpatch::Entry& entry = index.entries[part.entry];
      spaces.emplace_back(std::string_view(OldFile()).substr(
          0, std::min<uint64_t>(entry.old_size, OldFile().size())));
      decode.push_back({&spaces.back(), part.length});
    }
    out.resize(chunk.new_length);
    vxpatch::ChunkFailure failure;
    decoder.Decode(patch.substr(chunk.data_offset, chunk.data_length), chunk.method, decode,
                   out.data(), out.size(), &failure);
  }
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
  switch (data[0] % 7) {
    case 0: {
      vxpatch::MemorySource source(input);
      vxpatch::PatchIndex index;
      vxpatch::ReadOptions options;
      options.verify_checksum = false;
      if (vxpatch::ReadPatch(source, &index, options).ok()) {
        DecodeSegments(input, index.entries);
        DecodeChunks(input, index);
      }
      break;
    }
    case 1: {
      vxpatch::PatchIndex index;
      index.version = vxpatch::kOldestVersion + data[0] / 7 % 3;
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
      if (data[0] % 7 == 2) {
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
    case 5: {
      if (input.size() < 4) break;
      static vxpatch::ChunkDecoder decoder;
      const size_t length =
          1 + (static_cast<uint8_t>(input[0]) | static_cast<uint8_t>(input[1]) << 8);
      const size_t count = std::min<size_t>(length, 1 + (static_cast<uint8_t>(input[2]) & 3));
      const bool skip_last = static_cast<uint8_t>(input[2]) & 0x80;
      MemorySpace old(OldFile());
      std::vector<vxpatch::DecodePart> parts(count);
      for (size_t i = 0; i < count; ++i) {
        parts[i].old = skip_last && i + 1 == count ? nullptr : &old;
        parts[i].length = length / count + (i + 1 == count ? length % count : 0);
      }
      std::vector<uint8_t> out(length);
      vxpatch::ChunkFailure failure;
      const auto method = static_cast<uint8_t>(input[2]) & 0x40 ? vxpatch::ChunkMethod::kFrames
                                                                : vxpatch::ChunkMethod::kCopies;
      decoder.Decode(input.substr(3), method, parts, out.data(), out.size(), &failure);
      break;
    }
    case 6: {
      // A program's headers and code as the transform reads them (by the rules of
      // either format version that has it), projected by a movement taken from the
      // input's first bytes.
      if (input.size() < 2) break;
      const size_t split = std::min<size_t>(static_cast<uint8_t>(input[0]), input.size() - 1);
      vxpatch::Movement movement;
      vxpatch::DecodeMovement(input.substr(1, split), vxpatch::kMaxSteps, &movement);
      const std::string_view file = input.substr(1 + split);
      const vxpatch::ExeReader read = [&](uint64_t offset, void* out, size_t size) {
        if (offset > file.size() || size > file.size() - offset) return false;
        std::memcpy(out, file.data() + offset, size);
        return true;
      };
      vxpatch::ExeLayout layout;
      vxpatch::FieldMap fields;
      const uint32_t scan = split % 2 ? vxpatch::kFirstScan : vxpatch::kLatestScan;
      if (vxpatch::ReadExeLayout(read, file.size(), scan, &layout) &&
          vxpatch::ScanExeFields(read, file.size(), layout, &fields)) {
        std::string out(file);
        vxpatch::ProjectRange(layout, fields, movement,
                              reinterpret_cast<const uint8_t*>(file.data()), 0, file.size(), 0,
                              reinterpret_cast<uint8_t*>(out.data()), out.size());
      }
      break;
    }
  }
  return 0;
}
