// Digests through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include "platform/digest.h"
#include "platform/posix/services_posix.h"

namespace vx::platform {
namespace {

// If the context cannot be made or initialized, ctx_ stays null and Update and Final skip their
// work, so Final then returns the digest as it was zero-filled.
class EvpMd5 : public Md5 {
 public:
  EvpMd5() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ && EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) {
      EVP_MD_CTX_free(ctx_);
      ctx_ = nullptr;
    }
  }
  // OpenSSL ignores a null context here, so a failed constructor needs no check.
  ~EvpMd5() override { EVP_MD_CTX_free(ctx_); }

  void Update(const void* data, size_t size) override {
    if (ctx_) EVP_DigestUpdate(ctx_, data, size);
  }
  Md5Digest Final() override {
    Md5Digest digest{};
    unsigned int length = 0;
    // This ends the computation: one object yields one digest, and nothing here starts it again.
    if (ctx_) EVP_DigestFinal_ex(ctx_, digest.data(), &length);
    return digest;
  }

 private:
  EVP_MD_CTX* ctx_;
};

class EvpDigests : public Digests {
 public:
  std::unique_ptr<Md5> NewMd5() override { return std::make_unique<EvpMd5>(); }
};

EvpDigests g_digests;

}  // namespace

}  // namespace vx::platform

namespace vx::platform::posix {

void InstallDigest() { DigestSlot().Exchange(&g_digests); }

}  // namespace vx::platform::posix
