// Signed information texts for tests that serve texts of their own, or edit
// those of a release and sign them again, as a publisher whose key signed
// them would (the toolkit's own sealing does the signing).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "records/checksum_text.h"
#include "records/signed_text.h"
#include "tools/publish/signing.h"

namespace vx::testing {

// 2100-01-01T00:00:00Z: far enough that no test's text expires.
inline constexpr int64_t kFarFuture = 4102444800;

class TextSigner {
 public:
  // Uses the secret key file at `secret` (made with its public key beside it,
  // `secret` + ".pub", when it does not exist yet).
  explicit TextSigner(const std::string& secret) {
    std::string error;
    std::string public_text;
    if (!std::ifstream(secret)) {
      EXPECT_TRUE(publish::GenerateKeyPair(secret, secret + ".pub", &public_text, &error)) << error;
    }
    EXPECT_TRUE(publish::LoadTextSeal(secret, 1, kFarFuture, &seal_, &error)) << error;
    public_key_ = HexText(seal_.key.data() + 32, 32);
  }

  // The 64 digits of the public key, the updater's "Publisher Key".
  const std::string& public_key() const { return public_key_; }

  // `text` sealed as `name` with the release and expiry given.
  std::string Seal(const std::string& name, const std::string& text,
                   const std::vector<FileBinding>& bindings = {}, uint64_t release = 1,
                   int64_t expires = kFarFuture) {
    publish::TextSeal seal = seal_;
    seal.release = release;
    seal.expires = expires;
    return publish::SealText(seal, name, text, bindings);
  }
  // A signed text edited after signing, signed again with its trailer as it stands.
  std::string Resign(const std::string& name, const std::string& edited) {
    const std::string covered(WithoutSignatureLine(edited));
    return covered + publish::TextSignatureLine(seal_.key, name, covered);
  }

 private:
  publish::TextSeal seal_;
  std::string public_key_;
};

// The binding of a file's bytes.
inline FileBinding BindingOf(FileRole role, const std::string& name, std::string_view bytes) {
  FileBinding binding{role, name, bytes.size(), {}};
  ParseChecksumText(GetDataChecksum(bytes), &binding.md5);
  return binding;
}

}  // namespace vx::testing
