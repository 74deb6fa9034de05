/*
 * Converts MD5 digests to and from hexadecimal text, and hashes memory through the platform's
 * digest service.
 */
#include "records/checksum_text.h"

#include "platform/text.h"

namespace vx {

bool ParseChecksumText(std::string_view text, platform::Md5Digest* digest) {
  // ParseHexBytes checks all 32 digits before writing, so a failure leaves the digest unchanged.
  return ParseHexBytes(text, digest->data(), digest->size());
}

std::string ChecksumText(const platform::Md5Digest& digest, bool upper_case) {
  return HexText(digest.data(), digest.size(), upper_case);
}

std::string GetDataChecksum(std::string_view data, bool upper_case) {
  auto md5 = platform::Digest().NewMd5();
  md5->Update(data.data(), data.size());
  return ChecksumText(md5->Final(), upper_case);
}

}  // namespace vx
