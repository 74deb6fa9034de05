// Signature and key texts over any bytes, as a server or a setting may hand
// them over: what parses must print back as the same digits. The same bytes
// as a signed information text: what reads must cover a prefix of it, and
// every expiry that parses must print back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "records/signature_text.h"
#include "records/signed_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string digits = vx::LowerAscii(vx::TrimWhiteSpace(input));
  vx::platform::Ed25519Signature signature;
  if (vx::ParseSignatureText(input, &signature) &&
      vx::HexText(signature.data(), signature.size()) != digits) {
    std::abort();
  }
  vx::platform::Ed25519PublicKey key;
  if (vx::ParsePublicKeyText(input, &key) && vx::HexText(key.data(), key.size()) != digits) {
    std::abort();
  }
  std::string_view covered;
  vx::SignedTextTrailer trailer;
  std::string problem;
  if (vx::ReadSignedText(input, &covered, &trailer, &problem)) {
    if (covered.data() != input.data() || covered.size() >= input.size()) std::abort();
    for (const vx::FileBinding& binding : trailer.bindings) {
      if (vx::BindingLine(binding).rfind("bind=", 0) != 0) std::abort();
    }
  }
  int64_t moment = 0;
  if (vx::ParseExpiryText(input, &moment) && vx::ExpiryText(moment) != input) std::abort();
  vx::ChecksumTextValue(input);
  return 0;
}
