// MD5 checksums of files, and the known builds of the game's executables.
#pragma once

#include <string>
#include <string_view>

#include "platform/digest.h"

namespace vx {

inline constexpr char kChecksumOpenFailed[] = "Could not open file.";

// 1 when the file's MD5 equals the expected 32 hex digits (either case), else 0.
// An expected text that is not 16 hex pairs means "no check": 1, file untouched.
// `out` receives the computed digest in upper case, or the failure text.
int VerifyFileChecksum(std::string_view path, std::string_view expected, std::string* out);
// 1 and the lower-case digest, or 0 and the failure text.
int GetFileChecksum(std::string_view path, std::string* out);

// The 16 digest bytes of an expected checksum: 16 hexadecimal pairs at the
// start of the text (later characters ignored). False when the text holds
// none, which means that no check is made.
bool ParseChecksumText(std::string_view text, platform::Md5Digest* digest);
// The digest as 32 hexadecimal digits.
std::string ChecksumText(const platform::Md5Digest& digest, bool upper_case);

// The MD5 of bytes in memory as 32 hexadecimal digits (lower case unless asked).
std::string GetDataChecksum(std::string_view data, bool upper_case = false);

// The file the patch engine is working on, relative to the game folder; set by
// the patch engine bridge while a patch is applied.
extern std::string g_CurrentPatchedFile;
// Logs path, size and checksum of g_CurrentPatchedFile in red.
void ReportPatchedFileDetails();

// False when the packaged first-run build of the game is installed.
bool CheckPackagedBuilds();
// Writes the marker "vxm2bpg.ini" when an unpacked build is installed; always true.
bool MarkUnpackedBuild();

}  // namespace vx
