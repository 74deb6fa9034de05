/*
 * Wraps OpenSSL's SHA-256 as an incremental hash and builds the digest of a file from its size
 * followed by the digests of its pieces, so pieces must be added in a fixed order.
 */
#include "vxpatch/sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>

namespace vxpatch {

namespace {
EVP_MD_CTX* Ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }
}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  // Allocation failure of a few hundred bytes leaves nothing sensible to report.
  if (!context_ || EVP_DigestInit_ex(Ctx(context_), EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() { EVP_MD_CTX_free(Ctx(context_)); }

void Sha256::Update(const void* data, size_t size) {
  if (size) EVP_DigestUpdate(Ctx(context_), data, size);
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(Ctx(context_), digest.data(), &length);
  // Starts a fresh hash, so the object can be used again after Finish.
  EVP_DigestInit_ex(Ctx(context_), EVP_sha256(), nullptr);
  return digest;
}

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
