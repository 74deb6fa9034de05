#include <algorithm>
#include <cstring>

#include "vxpatch/delta.h"

namespace vxpatch {

namespace {

// Bytes hashed at a position: a match must be at least this long to be found.
constexpr size_t kGram = 12;
// Candidates of one bucket compared at most, nearest to the current diagonal first.
constexpr size_t kCandidates = 8;
// Comparisons stop at this length (a longer match is taken up again at its end) and,
// past the work budget, at kShortCompare.
constexpr size_t kLongCompare = size_t{1} << 20;
constexpr size_t kShortCompare = 256;

uint64_t Load64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, 8);
  return value;
}

uint32_t Load32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

uint64_t HashGram(const uint8_t* p) {
  uint64_t h = Load64(p) * 0x9e3779b97f4a7c15u;
  h ^= (static_cast<uint64_t>(Load32(p + 8)) + 0x632be59bd9b4e019u) * 0xc2b2ae3d27d4eb4fu;
  return h ^ (h >> 31);
}

// Equal leading bytes of a and b, at most `limit`.
size_t MatchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t i = 0;
  while (i + 8 <= limit) {
    const uint64_t x = Load64(a + i) ^ Load64(b + i);
    if (x) return i + static_cast<size_t>(__builtin_ctzll(x) >> 3);
    i += 8;
  }
  while (i < limit && a[i] == b[i]) ++i;
  return i;
}

// Larger old data is sampled more sparsely.
int StrideLog(uint64_t size, uint64_t max_samples) {
  int log = 0;
  while ((size >> log) > max_samples) ++log;
  return log;
}

}  // namespace

uint64_t MatchIndex::MemoryFor(uint64_t size, uint64_t max_samples) {
  if (size < kGram) return 0;
  const uint64_t samples = ((size - kGram) >> StrideLog(size, max_samples)) + 1;
  uint64_t buckets = 16;
  while (buckets < samples / 2) buckets <<= 1;
  // Its tables, and the fill pointers of one bucket each while it is built.
  return 4 * (samples + 2 * buckets + 1);
}

MatchIndex::MatchIndex(std::string_view old, uint64_t max_samples) : old_(old) {
  if (old.size() < kGram) return;
  stride_log_ = StrideLog(old.size(), max_samples);
  const uint64_t samples = ((old.size() - kGram) >> stride_log_) + 1;
  bucket_bits_ = 4;
  while ((uint64_t{1} << bucket_bits_) < samples / 2) ++bucket_bits_;
  const size_t buckets = size_t{1} << bucket_bits_;
  const auto* data = reinterpret_cast<const uint8_t*>(old.data());
  const int shift = 64 - bucket_bits_;
  // Counting sort by bucket keeps each bucket's samples in ascending order.
  heads_.assign(buckets + 1, 0);
  for (uint64_t k = 0; k < samples; ++k)
    ++heads_[(HashGram(data + (k << stride_log_)) >> shift) + 1];
  for (size_t b = 0; b < buckets; ++b) heads_[b + 1] += heads_[b];
  entries_.resize(samples);
  std::vector<uint32_t> fill(heads_.begin(), heads_.end() - 1);
  for (uint64_t k = 0; k < samples; ++k) {
    entries_[fill[HashGram(data + (k << stride_log_)) >> shift]++] = static_cast<uint32_t>(k);
  }
}

size_t MatchIndex::Search(const uint8_t* target, size_t size, uint64_t hint, uint64_t* pos,
                          uint64_t* work, uint64_t budget) const {
  const auto* old = reinterpret_cast<const uint8_t*>(old_.data());
  const uint64_t old_size = old_.size();
  const size_t cap = std::min(size, *work > budget ? kShortCompare : kLongCompare);
  size_t best = 0;
  if (hint < old_size) {
    best = MatchLength(old + hint, target, std::min<uint64_t>(cap, old_size - hint));
    *pos = hint;
    *work += best + 1;
  }
  if (size < kGram || entries_.empty()) return best;
  const uint64_t bucket = HashGram(target) >> (64 - bucket_bits_);
  const uint32_t* first = entries_.data() + heads_[bucket];
  const uint32_t* last = entries_.data() + heads_[bucket + 1];
  if (first == last) return best;
  // The candidates nearest to the hint: old data that moved tends to stay close.
  const uint32_t* middle = first;
  if (static_cast<size_t>(last - first) > kCandidates) {
    const uint64_t key = std::min<uint64_t>(hint, old_size) >> stride_log_;
    middle =
        std::lower_bound(first, last, static_cast<uint32_t>(std::min<uint64_t>(key, UINT32_MAX)));
    middle -= std::min<size_t>(kCandidates / 2, middle - first);
    middle = std::min(middle, last - kCandidates);
  }
  const uint32_t* end = std::min(last, middle + kCandidates);
  for (const uint32_t* at = middle; at < end; ++at) {
    const uint64_t candidate = static_cast<uint64_t>(*at) << stride_log_;
    if (candidate == hint) continue;
    const size_t limit = static_cast<size_t>(std::min<uint64_t>(cap, old_size - candidate));
    if (limit <= best) continue;
    const size_t length = MatchLength(old + candidate, target, limit);
    *work += length + 1;
    if (length > best) {
      best = length;
      *pos = candidate;
    }
  }
  return best;
}

}  // namespace vxpatch
