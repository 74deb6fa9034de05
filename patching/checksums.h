// MD5 checksums of files, and the known builds of the game's executables.
#pragma once

#include <string>
#include <string_view>

#include "records/checksum_text.h"

namespace vx {

inline constexpr char kChecksumOpenFailed[] = "Could not open file.";

// 1 when the file's MD5 equals the expected 32 hex digits (either case), else 0.
// An expected text that is not 16 hex pairs means "no check": 1, file untouched.
// `out` receives the computed digest in upper case, or the failure text.
int VerifyFileChecksum(std::string_view path, std::string_view expected, std::string* out);
// 1 and the lower-case digest, or 0 and the failure text.
int GetFileChecksum(std::string_view path, std::string* out);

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
