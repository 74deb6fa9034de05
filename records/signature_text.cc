/*
 * Builds the name of a signature file and the prefix of the signed message, and turns hexadecimal
 * text into fixed-size keys and signatures.
 */
#include "records/signature_text.h"

#include "platform/text.h"

namespace vx {
namespace {

template <size_t N>
bool ParseHex(std::string_view text, std::array<uint8_t, N>* out) {
  text = TrimWhiteSpace(text);
  // The length is tested after trimming: N = 32 takes exactly 64 digits.
  return text.size() == 2 * N && ParseHexBytes(text, out->data(), N);
}

}  // namespace

std::string SignatureFileName(std::string_view published) {
  return std::string(published) + kSignatureSuffix;
}

std::string SignedNamePrefix(std::string_view published) {
  std::string prefix = LowerAscii(published);
  // The zero byte is part of the string, so "Data" gives 5 bytes; use its size, not a C string
  // length.
  prefix.push_back('\0');
  return prefix;
}

bool ParsePublicKeyText(std::string_view text, platform::Ed25519PublicKey* key) {
  return ParseHex(text, key);
}

bool ParseSignatureText(std::string_view text, platform::Ed25519Signature* signature) {
  return ParseHex(text, signature);
}

}  // namespace vx
