// What the engine builds on SHA-256; the hash itself is the system's (sha256_*.cc).
#include "vxpatch/sha256.h"

#include <algorithm>

namespace vxpatch {

Sha256Digest Sha256Of(const void* data, size_t size) {
  Sha256 sha;
  sha.Update(data, size);
  return sha.Finish();
}

FileDigest::FileDigest(uint64_t size) {
  uint8_t bytes[8];
  // Lowest byte first on any machine: size 258 gives 2, 1, then six zeros.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(size >> (8 * i));
  sha_.Update(bytes, sizeof bytes);
}

void FileDigest::AddPiece(const Sha256Digest& piece) { sha_.Update(piece.data(), piece.size()); }

Sha256Digest FileDigest::Finish() {
  Sha256Digest digest = sha_.Finish();
  // Only the first 16 bytes carry the hash, so a full SHA-256 value will not compare equal.
  std::fill(digest.begin() + 16, digest.end(), 0);
  return digest;
}

std::string HexOf(const Sha256Digest& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  return text;
}

}  // namespace vxpatch
