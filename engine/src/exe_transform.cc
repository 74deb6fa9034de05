#include "exe_transform.h"

#include <algorithm>
#include <cstring>

#include "bsdiff_scan.h"
#include "varint.h"
#include "vxpatch/delta.h"

namespace vxpatch {

namespace {

constexpr uint64_t kMaxMovement = uint64_t{1} << 40;
// Matches shorter than this say little about where code went.
constexpr int64_t kMinMatch = 16;

uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

int64_t Movement::ShiftAt(uint64_t rva) const {
  auto after = std::upper_bound(steps.begin(), steps.end(), rva,
                                [](uint64_t value, const Step& step) { return value < step.rva; });
  return after == steps.begin() ? 0 : std::prev(after)->shift;
}

std::string EncodeMovement(const Movement& movement) {
  std::string out;
  PutVarint(&out, movement.steps.size());
  uint64_t rva = 0;
  int64_t shift = 0;
  for (const Movement::Step& step : movement.steps) {
    PutVarint(&out, step.rva - rva);
    PutVarint(&out, ZigZag(step.shift - shift));
    rva = step.rva;
    shift = step.shift;
  }
  return out;
}

bool DecodeMovement(std::string_view stored, uint64_t max_steps, Movement* movement) {
  movement->steps.clear();
  ByteReader in(stored);
  const uint64_t count = in.Varint();
  // Every step takes at least two bytes.
  if (!in.ok() || count > max_steps || count > stored.size() / 2) return false;
  movement->steps.reserve(static_cast<size_t>(count));
  uint64_t rva = 0;
  int64_t shift = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t distance = in.Varint();
    const int64_t change = UnZigZag(in.Varint());
    if (!in.ok() || (i > 0 && distance == 0) || distance > kMaxMovement - rva ||
        change > static_cast<int64_t>(2 * kMaxMovement) ||
        change < -static_cast<int64_t>(2 * kMaxMovement)) {
      return false;
    }
    rva += distance;
    shift += change;
    if (shift > static_cast<int64_t>(kMaxMovement) || shift < -static_cast<int64_t>(kMaxMovement)) {
      return false;
    }
    movement->steps.push_back({rva, shift});
  }
  return in.AtEnd();
}

uint32_t ProjectField(const ExeLayout& layout, const Movement& movement, FieldKind kind,
                      uint64_t offset, uint32_t value) {
  switch (kind) {
    case FieldKind::kRelative: {
      const uint64_t site = layout.RvaOf(offset);
      const uint64_t target =
          (site + 4 + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)))) &
          0xffffffffu;
      return value + static_cast<uint32_t>(movement.ShiftAt(target) - movement.ShiftAt(site));
    }
    case FieldKind::kAbsolute: {
      const uint64_t target = (value - static_cast<uint32_t>(layout.image_base)) & 0xffffffffu;
      return value + static_cast<uint32_t>(movement.ShiftAt(target));
    }
    case FieldKind::kBased: {
      const uint64_t base = layout.BaseOf(offset);
      return value + static_cast<uint32_t>(movement.ShiftAt((base + value) & 0xffffffffu) -
                                           movement.ShiftAt(base));
    }
    case FieldKind::kNone:
      break;
  }
  return value;
}

void ProjectRange(const ExeLayout& layout, const FieldMap& fields, const Movement& movement,
                  const uint8_t* raw, uint64_t raw_offset, size_t raw_size, uint64_t offset,
                  uint8_t* out, size_t size) {
  const uint64_t first = offset >= 3 ? offset - 3 : 0;
  for (uint64_t at = first; at < offset + size; ++at) {
    const FieldKind kind = fields.At(at);
    if (kind == FieldKind::kNone) continue;
    if (at < raw_offset || at + 4 > raw_offset + raw_size) continue;  // never, when covered
    const uint32_t projected =
        ProjectField(layout, movement, kind, at, Load32(raw + (at - raw_offset)));
    for (int k = 0; k < 4; ++k) {
      const uint64_t byte = at + static_cast<uint64_t>(k);
      if (byte >= offset && byte < offset + size) {
        out[byte - offset] = static_cast<uint8_t>(projected >> (8 * k));
      }
    }
    at += 3;
  }
}

bool ScanExeBytes(std::string_view bytes, uint32_t scan, ExeSide* side) {
  const ExeReader read = [&](uint64_t offset, void* out, size_t size) {
    if (offset > bytes.size() || size > bytes.size() - offset) return false;
    std::memcpy(out, bytes.data() + offset, size);
    return true;
  };
  side->bytes = bytes;
  return ReadExeLayout(read, bytes.size(), scan, &side->layout) &&
         ScanExeFields(read, bytes.size(), side->layout, &side->fields);
}

namespace {

// The bytes with every field blanked, so that matches run across them.
std::string Blanked(const ExeSide& side) {
  std::string bytes(side.bytes);
  for (uint64_t at = 0; at < bytes.size(); ++at) {
    if (side.fields.At(at) != FieldKind::kNone) {
      std::memset(bytes.data() + at, 0, 4);
      at += 3;
    }
  }
  return bytes;
}

}  // namespace

namespace {

// The RVA a field of `side` at `offset` points to, with its value.
uint64_t TargetOf(const ExeSide& side, FieldKind kind, uint64_t offset, uint32_t value) {
  switch (kind) {
    case FieldKind::kRelative:
      return (side.layout.RvaOf(offset) + 4 +
              static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)))) &
             0xffffffffu;
    case FieldKind::kAbsolute:
      return (value - static_cast<uint32_t>(side.layout.image_base)) & 0xffffffffu;
    case FieldKind::kBased:
      return (side.layout.BaseOf(offset) + value) & 0xffffffffu;
    case FieldKind::kNone:
      break;
  }
  return value;
}

}  // namespace

namespace {

struct Point {
  uint64_t rva;
  int64_t shift;
  bool operator<(const Point& other) const {
    return rva != other.rva ? rva < other.rva : shift < other.shift;
  }
};

// Positions of the old program indexed while the movement is found: fewer than the
// deltas index, since a sample in a few bytes is enough to find the matches that line
// fields up, and the index is the largest of the copies the transform holds at once.
constexpr uint64_t kMovementSamples = uint64_t{4} << 20;

// Points the movement is found from, at most: one for every 16 bytes of the new
// program and one for every 64 bytes it matches, so that the transform's memory is
// bounded by the sizes alone (MovementMemory). A program with more fields than that
// pairs an evenly spread share of them.
uint64_t MaxPoints(uint64_t new_size) { return new_size / 16 + new_size / 64 + 1024; }

uint64_t CountFields(const FieldMap& fields) {
  uint64_t count = 0;
  for (uint64_t at = 0; at < fields.size(); ++at) {
    if (fields.At(at) != FieldKind::kNone) {
      ++count;
      at += 3;
    }
  }
  return count;
}

// Pairs the fields of `target` with those of `old` (as `old_match` holds it: blanked
// or projected) along the matches of the two; each pair says how far its target moved,
// and each match how far its own bytes moved.
void PairFields(const ExeSide& old, std::string_view old_match, const ExeSide& target,
                std::string_view new_match, std::vector<Point>* points) {
  const MatchIndex index(old_match, kMovementSamples);
  const auto* o = reinterpret_cast<const uint8_t*>(old_match.data());
  const auto* n = reinterpret_cast<const uint8_t*>(new_match.data());
  const auto* old_raw = reinterpret_cast<const uint8_t*>(old.bytes.data());
  const auto* new_raw = reinterpret_cast<const uint8_t*>(target.bytes.data());
  const int64_t new_size = static_cast<int64_t>(new_match.size());
  const uint64_t budget = 64 * static_cast<uint64_t>(new_size) + (uint64_t{1} << 24);
  const uint64_t limit = MaxPoints(new_match.size());
  const uint64_t fields = CountFields(target.fields);
  const uint64_t stride =
      fields > new_match.size() / 16 ? fields / (new_match.size() / 16 + 1) + 1 : 1;
  points->reserve(
      static_cast<size_t>(std::min(limit, fields / stride + new_match.size() / 64 + 1024)));
  uint64_t work = 0, paired = 0;
  BsdiffScan(
      o, static_cast<int64_t>(old_match.size()), n, new_size,
      [&](int64_t scan, int64_t hint, int64_t* pos) {
        uint64_t found = 0;
        const size_t len = index.Search(n + scan, static_cast<size_t>(new_size - scan),
                                        static_cast<uint64_t>(hint), &found, &work, budget);
        *pos = static_cast<int64_t>(found);
        return static_cast<int64_t>(len);
      },
      [&](int64_t new_from, int64_t old_from, int64_t add, int64_t, int64_t) {
        if (add < kMinMatch) return;
        for (int64_t i = 0; i < add && points->size() < limit; ++i) {
          const uint64_t p = static_cast<uint64_t>(old_from + i);
          const uint64_t q = static_cast<uint64_t>(new_from + i);
          if (i % 64 == 0) {
            const uint64_t site = old.layout.RvaOf(p);
            points->push_back(
                {site, static_cast<int64_t>(target.layout.RvaOf(q)) - static_cast<int64_t>(site)});
          }
          const FieldKind kind = old.fields.At(p);
          if (kind == FieldKind::kNone || target.fields.At(q) != kind) continue;
          if (paired++ % stride == 0) {
            const uint64_t from = TargetOf(old, kind, p, Load32(old_raw + p));
            const uint64_t to = TargetOf(target, kind, q, Load32(new_raw + q));
            points->push_back({from, static_cast<int64_t>(to) - static_cast<int64_t>(from)});
          }
          i += 3;
        }
      });
}

// The step function the points support: for every RVA the shift most points there
// give; a change of shift that fewer than kMinSupport points back is not worth its step.
Movement StepsOf(std::vector<Point>& points) {
  constexpr size_t kMinSupport = 2;
  std::sort(points.begin(), points.end());
  struct Group {
    uint64_t rva;
    int64_t shift;
    size_t count;
  };
  std::vector<Group> groups;
  for (size_t first = 0; first < points.size();) {
    size_t best_count = 0, end = first;
    int64_t best = 0;
    while (end < points.size() && points[end].rva == points[first].rva) {
      size_t run = end;
      while (run < points.size() && points[run].rva == points[first].rva &&
             points[run].shift == points[end].shift) {
        ++run;
      }
      if (run - end > best_count) {
        best_count = run - end;
        best = points[end].shift;
      }
      end = run;
    }
    if (!groups.empty() && groups.back().shift == best) {
      groups.back().count += best_count;
    } else {
      groups.push_back({points[first].rva, best, best_count});
    }
    first = end;
  }
  Movement movement;
  int64_t shift = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].shift == shift) continue;
    // A run of the same shift over several groups counts together.
    size_t support = 0;
    for (size_t h = g; h < groups.size() && groups[h].shift == groups[g].shift; ++h) {
      support += groups[h].count;
    }
    if (support < kMinSupport) continue;
    movement.steps.push_back({groups[g].rva, groups[g].shift});
    shift = groups[g].shift;
  }
  return movement;
}

}  // namespace

// First the two files with their fields blanked are matched, which aligns the code;
// then the new file against the old one projected by what that found, which aligns the
// tables of addresses too (blanked, they all look alike).
Movement FindMovement(const ExeSide& old, const ExeSide& target) {
  std::vector<Point> points;
  PairFields(old, Blanked(old), target, Blanked(target), &points);
  const Movement first = StepsOf(points);
  std::string projected(old.bytes);
  ProjectRange(old.layout, old.fields, first, reinterpret_cast<const uint8_t*>(old.bytes.data()), 0,
               old.bytes.size(), 0, reinterpret_cast<uint8_t*>(projected.data()), projected.size());
  points.clear();
  PairFields(old, projected, target, target.bytes, &points);
  return StepsOf(points);
}

uint64_t MovementMemory(uint64_t old_size, uint64_t new_size) {
  // The first pass holds both blanked copies, the index of one and the points; then
  // the steps are found from the points, beside a group for each; the second pass holds
  // the projected copy instead of the blanked ones.
  const uint64_t points = MaxPoints(new_size) * sizeof(Point);
  const uint64_t first = old_size + new_size + MatchIndex::MemoryFor(old_size, kMovementSamples);
  const uint64_t steps = MaxPoints(new_size) * 3 * sizeof(uint64_t);
  return points + std::max(first, steps);
}

}  // namespace vxpatch
