// Where an x86 or x86-64 program (PE or ELF) keeps addresses: the branch and call
// targets and RIP-relative operands of its code, found by decoding its instructions,
// and the absolute addresses its relocation tables name. The scan is part of the
// patch format: the builder and every apply must find exactly the same fields in the
// same file, so it depends on nothing but the file's bytes. A field it gets wrong costs
// only patch size, never correctness (the delta fixes every byte), so it needs to be
// right only where programs usually are; it must never read outside the file or use
// memory beyond what the file's size bounds, whatever the file holds.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vxpatch {

// What a 4-byte field of a program holds (little-endian, its low 32 bits where the
// field is 8 bytes long).
enum class FieldKind : uint8_t {
  kNone = 0,
  kRelative = 1,  // a displacement from the field's end (branch, call, RIP-relative)
  kAbsolute = 2,  // an address: image base + RVA
  kBased = 3,     // an address relative to the base of the section holding the field
};

struct ExeSection {
  uint64_t offset = 0;   // in the file
  uint64_t size = 0;     // bytes in the file
  uint64_t address = 0;  // RVA of its first byte
  bool code = false;
  uint64_t base = 0;  // the RVA its kBased fields count from
};

// The scan of the first format version that has the transform, and the one that adds
// the frame tables and export tables of PE files and the GOT of 32-bit PE files made
// from ELF ones (engine/FORMAT.md).
constexpr uint32_t kFirstScan = 3;
constexpr uint32_t kLatestScan = 4;

// A program as the transform sees it.
struct ExeLayout {
  uint32_t scan = kLatestScan;  // the rules it was read by: the patch's format version
  bool x64 = false;
  uint64_t image_base = 0;
  std::vector<ExeSection> sections;  // in file order, not overlapping

  // The RVA of a file offset: through the section holding it, or the offset itself.
  uint64_t RvaOf(uint64_t offset) const;
  // The base of the kBased fields at a file offset (0 outside sections).
  uint64_t BaseOf(uint64_t offset) const;
  // The file offset of an RVA inside a section's file bytes; false otherwise.
  bool OffsetOf(uint64_t rva, uint64_t size, uint64_t* offset) const;
};

// Reads `size` bytes at `offset` of the file; false when it cannot.
using ExeReader = std::function<bool(uint64_t offset, void* out, size_t size)>;

// The fields found. Fields are 4 bytes long and never overlap, so at most one begins
// in each aligned group of 4 bytes: a nibble per group says where in it one begins and
// of what kind (0: none), an eighth of the file's size in all.
class FieldMap {
 public:
  explicit FieldMap(uint64_t size = 0) : size_(size), groups_((size + 63) / 64, 0) {}
  uint64_t size() const { return size_; }
  FieldKind At(uint64_t offset) const {
    if (offset >= size_) return FieldKind::kNone;
    const unsigned value = Group(offset / 4);
    return value && (value - 1) % 4 == offset % 4 ? static_cast<FieldKind>((value - 1) / 4 + 1)
                                                  : FieldKind::kNone;
  }
  // Marks a field of 4 bytes at `offset` unless it would overlap one already marked or
  // run past the end; false then.
  bool Mark(uint64_t offset, FieldKind kind);
  // Bytes the map holds for a file of `size` bytes.
  static uint64_t MemoryFor(uint64_t size) { return (size + 63) / 64 * 8; }

 private:
  unsigned Group(uint64_t group) const {
    return static_cast<unsigned>(groups_[group / 16] >> (4 * (group % 16))) & 15;
  }

  uint64_t size_;
  std::vector<uint64_t> groups_;
};

// The largest program the transform takes in a patch of format version `scan` (format 3:
// 64 MiB). An apply holds its field map, an eighth of its size.
constexpr uint64_t kMaxExeSize = uint64_t{128} << 20;
constexpr uint64_t MaxExeSize(uint32_t scan) { return scan >= 4 ? kMaxExeSize : kMaxExeSize / 2; }

// Whether the file's first bytes look like a program the transform takes (an x86 or
// x86-64 PE or ELF file); cheap, for the builder to choose files.
bool LooksLikeExe(const void* head, size_t size);

// Reads the headers of a file of `size` bytes by the rules of format version `scan`
// (kFirstScan to kLatestScan); false when it is not a PE or ELF program for x86 or
// x86-64 the transform takes (then it is patched as any file).
bool ReadExeLayout(const ExeReader& read, uint64_t size, uint32_t scan, ExeLayout* layout);

// Finds the fields of the program, by the rules its layout was read by; false when the
// file cannot be read.
bool ScanExeFields(const ExeReader& read, uint64_t size, const ExeLayout& layout, FieldMap* fields);

// The length of the x86 instruction at `code` (at most `size` bytes, 1 to 15), and
// where in it a field lies (its offset, 0 when none) that is relative to the next
// instruction: a 32-bit branch or call displacement, or in 64-bit mode a RIP-relative
// displacement; and in 32-bit mode where a [register + 32-bit displacement] operand's
// displacement lies (`based_at`). Bytes that are no instruction count as one byte long.
int DecodeInstruction(const uint8_t* code, size_t size, bool x64, int* relative_at, int* based_at);

}  // namespace vxpatch
