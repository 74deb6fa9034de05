// SHA-256 over OpenSSL's EVP interface.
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
  void* context_;  // EVP_MD_CTX
};

Sha256Digest Sha256Of(const void* data, size_t size);
std::string HexOf(const Sha256Digest& digest);

}  // namespace vxpatch
