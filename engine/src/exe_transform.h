// The executable transform: the old program's address fields rewritten to the values
// they take in the new program, so that a delta finds the code that only moved
// unchanged. Most of a rebuilt program's difference is branch and call targets and
// addresses that shift by the same amounts when code grows; the patch carries how the
// code moved (a step function over the old addresses), and the builder and the apply
// both project every field of the old file through it. The new file is coded against
// the projected old file as usual, so the apply inverts nothing: whatever the
// projection gets wrong, the delta corrects, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exe_scan.h"

namespace vxpatch {

// How the code moved: the shift of each old RVA is that of the last step at or below
// it (0 before the first).
struct Movement {
  struct Step {
    uint64_t rva;  // ascending, each once
    int64_t shift;
  };
  std::vector<Step> steps;

  int64_t ShiftAt(uint64_t rva) const;
};

// Steps a patch may give one file, and all its files together.
constexpr uint64_t kMaxSteps = uint64_t{1} << 20;

// The stored form: varint count, then per step the varint RVA distance from the
// previous step (from 0 for the first) and the zigzag change of shift.
std::string EncodeMovement(const Movement& movement);
// False when malformed (steps not ascending, more than `max_steps`, RVAs or shifts
// beyond 2^40, trailing bytes).
bool DecodeMovement(std::string_view stored, uint64_t max_steps, Movement* movement);

// The value a field of the old file takes once projected.
uint32_t ProjectField(const ExeLayout& layout, const Movement& movement, FieldKind kind,
                      uint64_t offset, uint32_t value);

// Projects the fields that overlap out[0..size), the old file's bytes at `offset`.
// `raw` holds the old file's bytes from raw_offset on (raw_size of them) and must cover
// [offset - 3, offset + size + 3) where the file has them.
void ProjectRange(const ExeLayout& layout, const FieldMap& fields, const Movement& movement,
                  const uint8_t* raw, uint64_t raw_offset, size_t raw_size, uint64_t offset,
                  uint8_t* out, size_t size);

// One side of a build: a program's layout and fields, and its bytes.
struct ExeSide {
  ExeLayout layout;
  FieldMap fields;
  std::string_view bytes;
};

// Reads the layout and fields of a program held in memory by the scan of format
// version `scan`; false when it is none.
bool ScanExeBytes(std::string_view bytes, uint32_t scan, ExeSide* side);

// The builder's estimate of how code moved from `old` to `target`: both matched with
// their fields blanked, each match's shift taken from its start.
Movement FindMovement(const ExeSide& old, const ExeSide& target);
// What FindMovement holds at most for programs of these sizes, beyond the two sides.
uint64_t MovementMemory(uint64_t old_size, uint64_t new_size);

}  // namespace vxpatch
