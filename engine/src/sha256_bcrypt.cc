// SHA-256 from Windows' BCrypt (Windows only), so that the engine library needs no
// OpenSSL there.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <cstdlib>

#include "vxpatch/sha256.h"

namespace vxpatch {

namespace {

// Opened once and shared: a provider handle serves any number of threads.
BCRYPT_ALG_HANDLE Algorithm() {
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      std::abort();  // every Windows since Vista has it: nothing sensible to report
    }
    return handle;
  }();
  return algorithm;
}

// Windows 7 cannot reuse a finished hash object, so each digest takes a new one.
void* NewHash() {
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The object's memory allocated by BCrypt itself (Windows 7 and later).
  if (!BCRYPT_SUCCESS(BCryptCreateHash(Algorithm(), &hash, nullptr, 0, nullptr, 0, 0))) {
    std::abort();
  }
  return hash;
}

}  // namespace

Sha256::Sha256() : context_(NewHash()) {}

Sha256::~Sha256() { BCryptDestroyHash(context_); }

void Sha256::Update(const void* data, size_t size) {
  auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
  while (size) {
    const ULONG n = static_cast<ULONG>(size < (ULONG{1} << 30) ? size : (ULONG{1} << 30));
    BCryptHashData(context_, bytes, n, 0);
    bytes += n;
    size -= n;
  }
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  BCryptFinishHash(context_, digest.data(), static_cast<ULONG>(digest.size()), 0);
  BCryptDestroyHash(context_);
  context_ = NewHash();
  return digest;
}

}  // namespace vxpatch
