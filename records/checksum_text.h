// The checksum texts that the patch servers publish and the updater compares:
// an MD5 digest as 32 hexadecimal digits.
#pragma once

#include <string>
#include <string_view>

#include "platform/digest.h"

namespace vx {

// The 16 digest bytes of an expected checksum: 16 hexadecimal pairs at the
// start of the text (later characters ignored). False when the text holds
// none, which means that no check is made.
bool ParseChecksumText(std::string_view text, platform::Md5Digest* digest);
// The digest as 32 hexadecimal digits.
std::string ChecksumText(const platform::Md5Digest& digest, bool upper_case);

// The MD5 of bytes in memory as 32 hexadecimal digits (lower case unless asked).
std::string GetDataChecksum(std::string_view data, bool upper_case = false);

}  // namespace vx
