// Ed25519ph signature checks through libsodium's multi-part signing API.
#include <sodium.h>

#include "platform/common/services_common.h"
#include "platform/signature.h"

namespace vx::platform {
namespace {

class SodiumCheck : public SignatureCheck {
 public:
  SodiumCheck() { crypto_sign_init(&state_); }
  void Update(const void* data, size_t size) override {
    crypto_sign_update(&state_, static_cast<const unsigned char*>(data), size);
  }
  bool Verify(const Ed25519Signature& signature, const Ed25519PublicKey& key) override {
    // crypto_sign_final_verify takes the signature as non-const; it does not change it.
    Ed25519Signature copy = signature;
    return crypto_sign_final_verify(&state_, copy.data(), key.data()) == 0;
  }

 private:
  crypto_sign_state state_;
};

class SodiumVerifier : public SignatureVerifier {
 public:
  std::unique_ptr<SignatureCheck> NewCheck() override {
    // sodium_init is idempotent and thread-safe; below 0 the library is unusable.
    if (sodium_init() < 0) return nullptr;
    return std::make_unique<SodiumCheck>();
  }
};

SodiumVerifier g_verifier;

}  // namespace

namespace common {
void InstallSignatures() { SignaturesSlot().Exchange(&g_verifier); }
}  // namespace common

}  // namespace vx::platform
