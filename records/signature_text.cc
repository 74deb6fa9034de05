#include "records/signature_text.h"

#include "platform/text.h"

namespace vx {
namespace {

template <size_t N>
bool ParseHex(std::string_view text, std::array<uint8_t, N>* out) {
  text = TrimWhiteSpace(text);
  if (text.size() != 2 * N) return false;
  std::array<uint8_t, N> parsed{};
  for (size_t i = 0; i < N; ++i) {
    int high = HexDigitValue(text[2 * i]);
    int low = HexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    parsed[i] = static_cast<uint8_t>(high * 16 + low);
  }
  *out = parsed;
  return true;
}

}  // namespace

std::string SignatureFileName(std::string_view published) {
  return std::string(published) + kSignatureSuffix;
}

std::string SignedNamePrefix(std::string_view published) {
  std::string prefix = LowerAscii(published);
  prefix.push_back('\0');
  return prefix;
}

bool ParsePublicKeyText(std::string_view text, platform::Ed25519PublicKey* key) {
  return ParseHex(text, key);
}

bool ParseSignatureText(std::string_view text, platform::Ed25519Signature* signature) {
  return ParseHex(text, signature);
}

std::string HexText(const uint8_t* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    text.push_back(kDigits[data[i] >> 4]);
    text.push_back(kDigits[data[i] & 15]);
  }
  return text;
}

}  // namespace vx
