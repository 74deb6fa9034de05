#include "records/checksum_text.h"

#include <cstdio>

#include "platform/text.h"

namespace vx {

bool ParseChecksumText(std::string_view text, platform::Md5Digest* digest) {
  platform::Md5Digest parsed{};
  for (size_t i = 0; i < parsed.size(); ++i) {
    if (2 * i + 1 >= text.size()) return false;
    int high = HexDigitValue(text[2 * i]);
    int low = HexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    parsed[i] = static_cast<uint8_t>(high * 16 + low);
  }
  *digest = parsed;
  return true;
}

std::string ChecksumText(const platform::Md5Digest& digest, bool upper_case) {
  std::string text;
  char pair[3];
  for (unsigned char byte : digest) {
    std::snprintf(pair, sizeof pair, upper_case ? "%02X" : "%02x", byte);
    text += pair;
  }
  return text;
}

std::string GetDataChecksum(std::string_view data, bool upper_case) {
  auto md5 = platform::Digest().NewMd5();
  md5->Update(data.data(), data.size());
  return ChecksumText(md5->Final(), upper_case);
}

}  // namespace vx
