#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "builder_parts.h"

namespace vxpatch {

namespace {

// About one anchor per 4 KiB: where the gear hash of the last 64 bytes has its low
// twelve bits clear. The same content gives the same anchors wherever it moved to.
constexpr uint64_t kAnchorMask = (uint64_t{1} << 12) - 1;

const std::array<uint64_t, 256>& Gear() {
  static const std::array<uint64_t, 256> table = [] {
    std::array<uint64_t, 256> values{};
    uint64_t state = 0x9e3779b97f4a7c15u;  // splitmix64, fixed seed: plans are reproducible
    for (uint64_t& value : values) {
      state += 0x9e3779b97f4a7c15u;
      uint64_t z = state;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
      value = z ^ (z >> 31);
    }
    return values;
  }();
  return table;
}

// Calls visit(hash, position) at each anchor of [from, to), read in blocks; false when
// a read fails.
template <class Visit>
bool ForEachAnchor(const RangeReader& read, uint64_t from, uint64_t to, Visit visit) {
  const auto& gear = Gear();
  uint64_t hash = 0;
  std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(kChunkSize, to - from)));
  for (uint64_t block = from; block < to;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), to - block));
    if (!read(block, buffer.data(), n)) return false;
    const auto* data = reinterpret_cast<const uint8_t*>(buffer.data());
    for (size_t k = 0; k < n; ++k) {
      const uint64_t i = block + k;
      hash = (hash << 1) + gear[data[k]];
      if (i - from >= 64 && (hash & kAnchorMask) == 0) visit(hash, i);
    }
    block += n;
  }
  return true;
}

RangeReader ReaderOf(std::string_view bytes) {
  return [bytes](uint64_t offset, char* out, size_t size) {
    std::memcpy(out, bytes.data() + offset, size);
    return true;
  };
}

}  // namespace

AnchorScanner::AnchorScanner(int bits) : mask_((uint64_t{1} << bits) - 1) {}

void AnchorScanner::Add(std::string_view bytes) {
  const auto& gear = Gear();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hash and byte count carry over between calls, so the way the data is cut into parts does not
    // change the anchors.
    hash_ = (hash_ << 1) + gear[data[i]];
    if (++seen_ > 64 && (hash_ & mask_) == 0) hashes_.push_back(hash_);
  }
}

std::vector<uint64_t> AnchorScanner::Finish() {
  std::sort(hashes_.begin(), hashes_.end());
  hashes_.erase(std::unique(hashes_.begin(), hashes_.end()), hashes_.end());
  return std::move(hashes_);
}

std::vector<SegmentPlan> PlanSegments(std::string_view old, std::string_view target,
                                      uint64_t window, uint64_t segment) {
  std::vector<SegmentPlan> plans;
  PlanSegments(old.size(), ReaderOf(old), target.size(), ReaderOf(target), window, segment, &plans);
  return plans;
}

bool PlanSegments(uint64_t old_size, const RangeReader& read_old, uint64_t new_size,
                  const RangeReader& read_new, uint64_t window, uint64_t segment,
                  std::vector<SegmentPlan>* plans) {
  plans->clear();
  if (new_size == 0) return true;
  if (old_size + new_size <= window) {
    plans->push_back({0, old_size, 0, new_size});
    return true;
  }
  if (old_size == 0) {
    for (uint64_t at = 0; at < new_size; at += segment) {
      plans->push_back({0, 0, at, std::min(segment, new_size - at)});
    }
    return true;
  }

  // Anchors of the old file; those that occur more than once say nothing.
  std::unordered_map<uint64_t, uint64_t> anchors;
  constexpr uint64_t kRepeated = ~uint64_t{0};
  if (!ForEachAnchor(read_old, 0, old_size, [&](uint64_t hash, uint64_t pos) {
        auto [it, fresh] = anchors.emplace(hash, pos);
        if (!fresh) it->second = kRepeated;
      })) {
    return false;
  }

  const uint64_t slice = std::min(old_size, window - segment);
  for (uint64_t at = 0; at < new_size; at += segment) {
    const uint64_t length = std::min(segment, new_size - at);
    std::vector<uint64_t> matched;
    if (!ForEachAnchor(read_new, at, at + length, [&](uint64_t hash, uint64_t) {
          auto found = anchors.find(hash);
          if (found != anchors.end() && found->second != kRepeated) {
            matched.push_back(found->second);
          }
        })) {
      return false;
    }
    std::sort(matched.begin(), matched.end());
    // Without matches, keep the slice level with the segment.
    int64_t start = static_cast<int64_t>(static_cast<double>(at) * static_cast<double>(old_size) /
                                         static_cast<double>(new_size)) -
                    static_cast<int64_t>((slice - std::min(slice, length)) / 2);
    if (!matched.empty()) {
      // The window of `slice` bytes holding the most matched anchors, centred on them.
      size_t best_first = 0, best_count = 0, last = 0;
      for (size_t first = 0; first < matched.size(); ++first) {
        last = std::max(last, first);
        while (last + 1 < matched.size() && matched[last + 1] < matched[first] + slice) ++last;
        if (last - first + 1 > best_count) {
          best_count = last - first + 1;
          best_first = first;
        }
      }
      const uint64_t low = matched[best_first], high = matched[best_first + best_count - 1];
      start = static_cast<int64_t>(low) - static_cast<int64_t>((slice - (high - low)) / 2);
    }
    start = std::clamp<int64_t>(start, 0, static_cast<int64_t>(old_size - slice));
    plans->push_back({static_cast<uint64_t>(start), slice, at, length});
  }
  return true;
}

}  // namespace vxpatch
