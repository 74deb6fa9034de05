// SHA-256: OpenSSL's EVP interface on POSIX, BCrypt on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vxpatch {

using Sha256Digest = std::array<uint8_t, 32>;

// Incremental hashing; one object per stream, not shared between threads.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, size_t size);
  Sha256Digest Finish();  // the object starts over afterwards

 private:
  void* context_;  // EVP_MD_CTX, or a BCrypt hash
};

Sha256Digest Sha256Of(const void* data, size_t size);

// The file digest of patch format 2, which many threads can compute at once: SHA-256
// over the file's size (u64, little-endian) and the SHA-256 of each piece of
// `piece_size` bytes (the last may be shorter; an empty file has none), in order.
// The patch keeps its first 16 bytes.
class FileDigest {
 public:
  explicit FileDigest(uint64_t size);
  void AddPiece(const Sha256Digest& piece);  // in order
  Sha256Digest Finish();                     // the rest zeroed past 16 bytes

 private:
  Sha256 sha_;
};
std::string HexOf(const Sha256Digest& digest);

}  // namespace vxpatch
