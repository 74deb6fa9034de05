// SHA-256 from OpenSSL's EVP interface, whose SHA extensions the apply's hashing
// relies on.
#include <openssl/evp.h>

#include <cstdlib>

#include "vxpatch/sha256.h"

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
  EVP_DigestInit_ex(Ctx(context_), EVP_sha256(), nullptr);
  return digest;
}

}  // namespace vxpatch
