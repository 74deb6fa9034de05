#include "tools/compress/szdd_encoder.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "platform/lz.h"

namespace vx::szdd {
namespace {

constexpr size_t kWindowSize = 4096;
constexpr size_t kWindowStart = kWindowSize - 16;  // where the decoder writes its first byte
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 18;
// Matches reach back no further than the classic encoder's dictionary, which
// keeps the match's own lookahead out of the window; every decoder copes.
constexpr size_t kMaxDistance = kWindowSize - kMaxMatch;
constexpr int kHashBits = 15;
constexpr int kMaxChain = 256;

uint32_t HashAt(const unsigned char* p) {
  uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Positions with the same hash, newest first; older than the window are dropped.
class MatchFinder {
 public:
  MatchFinder(const unsigned char* data, size_t size)
      : data_(data), size_(size), head_(size_t{1} << kHashBits, -1), prev_(kWindowSize, -1) {}

  void Insert(size_t pos) {
    if (pos + kMinMatch > size_) return;
    uint32_t h = HashAt(data_ + pos);
    prev_[pos % kWindowSize] = head_[h];
    head_[h] = static_cast<int64_t>(pos);
  }

  // The longest earlier match for `pos`; returns its length (0 when under kMinMatch).
  size_t Longest(size_t pos, size_t* from) const {
    if (pos + kMinMatch > size_) return 0;
    const size_t limit = std::min(kMaxMatch, size_ - pos);
    size_t best = 0;
    int64_t candidate = head_[HashAt(data_ + pos)];
    // A candidate within the window still owns its chain slot: the position
    // that would overwrite it lies kWindowSize further on, beyond `pos`.
    for (int chain = 0; candidate >= 0 && pos - static_cast<size_t>(candidate) <= kMaxDistance &&
                        chain < kMaxChain;
         ++chain) {
      size_t c = static_cast<size_t>(candidate);
      size_t length = 0;
      while (length < limit && data_[c + length] == data_[pos + length]) ++length;
      if (length > best) {
        best = length;
        *from = c;
        if (length == limit) break;
      }
      candidate = prev_[c % kWindowSize];
    }
    return best >= kMinMatch ? best : 0;
  }

 private:
  const unsigned char* data_;
  size_t size_;
  std::vector<int64_t> head_;
  std::vector<int64_t> prev_;
};

void PutLittleEndian32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

CompressedName CompressedNameFor(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  CompressedName result;
  result.path = std::string(path);
  size_t dot = path.find('.', base);
  if (dot == std::string_view::npos) {
    result.path += "._";
  } else if (path.size() - dot - 1 < 3) {
    result.path += "_";
  } else {
    result.missing = result.path.back();
    result.path.back() = '_';
  }
  return result;
}

std::string Compress(std::string_view data, char missing) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const size_t size = data.size();
  std::string out;
  out.reserve(14 + size + size / 8 + 1);
  out.append(platform::kSzddMagic, platform::kSzddMagicSize);
  out.push_back('A');
  out.push_back(missing);
  PutLittleEndian32(&out, static_cast<uint32_t>(size));

  MatchFinder finder(bytes, size);
  size_t control = 0;
  int items = 8;  // items in the current group; 8 starts a new one
  auto item = [&](bool literal) {
    if (items == 8) {
      control = out.size();
      out.push_back(0);
      items = 0;
    }
    if (literal) out[control] = static_cast<char>(out[control] | (1 << items));
    ++items;
  };

  size_t pos = 0;
  while (pos < size) {
    size_t from = 0;
    size_t length = finder.Longest(pos, &from);
    finder.Insert(pos);
    // One step of lazy matching: a longer match one byte on is worth a literal.
    size_t next_from = 0;
    if (length == 0 || (length < kMaxMatch && finder.Longest(pos + 1, &next_from) > length)) {
      item(true);
      out.push_back(static_cast<char>(bytes[pos]));
      ++pos;
      continue;
    }
    size_t slot = (kWindowStart + from) % kWindowSize;
    item(false);
    out.push_back(static_cast<char>(slot & 0xFF));
    out.push_back(static_cast<char>(((slot >> 4) & 0xF0) | (length - kMinMatch)));
    for (size_t i = 1; i < length; ++i) finder.Insert(pos + i);
    pos += length;
  }
  return out;
}

bool CompressFile(std::string_view input, std::string_view output, char missing,
                  std::string* error) {
  int64_t size = platform::Files().FileSize(input);
  if (size < 0) {
    *error = "cannot read " + std::string(input);
    return false;
  }
  if (static_cast<uint64_t>(size) > kMaxInputSize) {
    *error = std::string(input) + " is larger than the format allows (2 GiB)";
    return false;
  }
  std::string data;
  if (!platform::ReadWholeFile(input, &data)) {
    *error = "cannot read " + std::string(input);
    return false;
  }
  if (!platform::Files().ReplaceFileContents(output, Compress(data, missing))) {
    *error = "cannot write " + std::string(output);
    return false;
  }
  return true;
}

}  // namespace vx::szdd
