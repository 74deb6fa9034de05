// Little-endian fixed integers and LEB128 varints, as the patch format stores them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vxpatch {

inline void PutFixed32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

inline void PutFixed64(std::string* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

inline uint64_t GetFixed(const void* data, int bytes) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

inline void PutVarint(std::string* out, uint64_t value) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

inline uint64_t ZigZag(int64_t value) {
  return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}

inline int64_t UnZigZag(uint64_t value) {
  return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
}

// Reads from a byte range, failing for good at the first malformed or missing field.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }
  size_t position() const { return pos_; }

  uint8_t Byte() {
    if (!ok_ || pos_ >= bytes_.size()) return Bad();
    return static_cast<uint8_t>(bytes_[pos_++]);
  }

  // At most ten bytes, no bits beyond 64, no overlong final zero byte.
  uint64_t Varint() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (!ok_ || pos_ >= bytes_.size()) return Bad();
      const uint8_t byte = static_cast<uint8_t>(bytes_[pos_++]);
      if (shift == 63 && byte > 1) return Bad();
      value |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if (!(byte & 0x80)) {
        if (byte == 0 && shift > 0) return Bad();
        return value;
      }
    }
    return Bad();
  }

  std::string_view Bytes(size_t size) {
    if (!ok_ || bytes_.size() - pos_ < size) {
      Bad();
      return {};
    }
    std::string_view out = bytes_.substr(pos_, size);
    pos_ += size;
    return out;
  }

 private:
  uint8_t Bad() {
    ok_ = false;
    return 0;
  }

  std::string_view bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Three streams back to back behind the varint lengths of the first two (the third is
// the rest), as both delta formats store them. False when the lengths do not fit.
inline bool SplitStreams(std::string_view data, std::string_view streams[3]) {
  ByteReader header(data);
  const uint64_t first = header.Varint();
  const uint64_t second = header.Varint();
  if (!header.ok()) return false;
  const std::string_view rest = data.substr(header.position());
  if (first > rest.size() || second > rest.size() - first) return false;
  streams[0] = rest.substr(0, first);
  streams[1] = rest.substr(first, second);
  streams[2] = rest.substr(first + second);
  return true;
}

// The layout SplitStreams reads, of three streams, into *out.
inline void JoinStreams(std::string_view first, std::string_view second, std::string_view third,
                        std::string* out) {
  out->clear();
  PutVarint(out, first.size());
  PutVarint(out, second.size());
  out->append(first);
  out->append(second);
  out->append(third);
}

}  // namespace vxpatch
