// Signature and key texts over any bytes, as a server or a setting may hand
// them over: what parses must print back as the same digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "records/signature_text.h"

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
  return 0;
}
