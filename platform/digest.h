// Message digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/service.h"

namespace vx::platform {

using Md5Digest = std::array<uint8_t, 16>;
using Sha256Digest = std::array<uint8_t, 32>;

// An MD5 computation in progress; one thread at a time.
class Md5 {
 public:
  virtual ~Md5() = default;
  virtual void Update(const void* data, size_t size) = 0;
  // Ends the computation; the object must not be updated afterwards.
  virtual Md5Digest Final() = 0;
};

class Digests {
 public:
  virtual ~Digests() = default;
  virtual std::unique_ptr<Md5> NewMd5() = 0;
};

Digests& Digest();
ServiceSlot<Digests>& DigestSlot();

}  // namespace vx::platform
