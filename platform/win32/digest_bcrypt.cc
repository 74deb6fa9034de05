// Digests through the system's CNG (BCrypt). The algorithm provider is opened
// once and shared: BCrypt providers may be used from any thread, each hash
// object by one thread at a time.
#include "platform/win32/windows_api.h"
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "platform/digest.h"
#include "platform/win32/services_win32.h"

namespace vx::platform::win32 {
namespace {

// The provider of one algorithm, opened at first use and kept; null when the
// system has none.
BCRYPT_ALG_HANDLE Provider(const wchar_t* algorithm) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0) < 0) return nullptr;
  return handle;
}

BCRYPT_ALG_HANDLE Md5Provider() {
  static BCRYPT_ALG_HANDLE provider = Provider(BCRYPT_MD5_ALGORITHM);
  return provider;
}

// One computation. A hash that could not be made gives all zeros, which no
// checksum the updater compares with is.
template <size_t N>
class BcryptHash {
 public:
  explicit BcryptHash(BCRYPT_ALG_HANDLE provider) {
    if (provider && BCryptCreateHash(provider, &hash_, nullptr, 0, nullptr, 0, 0) < 0) {
      hash_ = nullptr;
    }
  }
  ~BcryptHash() {
    if (hash_) BCryptDestroyHash(hash_);
  }
  BcryptHash(const BcryptHash&) = delete;
  BcryptHash& operator=(const BcryptHash&) = delete;

  void Update(const void* data, size_t size) {
    const auto* p = static_cast<const UCHAR*>(data);
    while (hash_ && size > 0) {
      ULONG chunk = static_cast<ULONG>(size < (1u << 30) ? size : (1u << 30));
      if (BCryptHashData(hash_, const_cast<UCHAR*>(p), chunk, 0) < 0) {
        BCryptDestroyHash(hash_);
        hash_ = nullptr;
      }
      p += chunk;
      size -= chunk;
    }
  }
  std::array<uint8_t, N> Final() {
    std::array<uint8_t, N> digest{};
    if (hash_ && BCryptFinishHash(hash_, digest.data(), N, 0) < 0) digest.fill(0);
    return digest;
  }

 private:
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

class BcryptMd5 : public Md5 {
 public:
  BcryptMd5() : hash_(Md5Provider()) {}
  void Update(const void* data, size_t size) override { hash_.Update(data, size); }
  Md5Digest Final() override { return hash_.Final(); }

 private:
  BcryptHash<16> hash_;
};

class BcryptDigests : public Digests {
 public:
  std::unique_ptr<Md5> NewMd5() override { return std::make_unique<BcryptMd5>(); }
};

BcryptDigests g_digests;

}  // namespace

void InstallDigest() { DigestSlot().Exchange(&g_digests); }

}  // namespace vx::platform::win32
