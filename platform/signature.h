// Signatures of published files: Ed25519 in its pre-hashed form (Ed25519ph,
// RFC 8032), so that a file of any size is checked in blocks as it is read.
//
// Return conventions: Verify is true only for a signature that the key made
// over exactly the bytes given. Nothing here throws; one check is used by one
// thread at a time, and the service may be used from several threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/service.h"

namespace vx::platform {

using Ed25519PublicKey = std::array<uint8_t, 32>;
using Ed25519Signature = std::array<uint8_t, 64>;

// One signed message being read.
class SignatureCheck {
 public:
  virtual ~SignatureCheck() = default;
  virtual void Update(const void* data, size_t size) = 0;
  // Ends the check; the object must not be updated afterwards.
  virtual bool Verify(const Ed25519Signature& signature, const Ed25519PublicKey& key) = 0;
};

class SignatureVerifier {
 public:
  virtual ~SignatureVerifier() = default;
  // Null when the signature library cannot be used.
  virtual std::unique_ptr<SignatureCheck> NewCheck() = 0;
};

SignatureVerifier& Signatures();
ServiceSlot<SignatureVerifier>& SignaturesSlot();

}  // namespace vx::platform
