// Version numbers: read from executables' version blocks, and compared as texts.
#pragma once

#include <string>
#include <string_view>

namespace vx {

// "%d.%d%d" of the fixed file version (1.0.3.0 gives "1.03"); `version` is left
// as passed when the file has no version block.
void GetShortFileVersion(std::string_view file, std::string* version);
// "%d.%d.%d.%d" of the fixed file version.
void GetFullFileVersion(std::string_view file, std::string* version);
// The "FileVersion" string, shortened as the game's release texts need.
void GetFileVersionString(std::string_view file, std::string* value);
// The "PrivateBuild" string without a leading "0".
void GetPrivateBuild(std::string_view file, std::string* value);
// The game executable whose version is the game's: "vxm2server.exe" on a
// server installation, "vxm2main.exe" otherwise.
std::string GameExecutable();
// release + "." + build of the game executable; false (version unchanged) when
// either is missing.
bool GetGameVersion(std::string* version);
// build + " " + full version of "VXM2Toolset.dll"; false when either is missing.
bool GetToolsetVersion(std::string* version);

// a sorts before b, byte by byte.
bool IsOlderText(std::string_view a, std::string_view b);
std::string RemoveDots(std::string_view text);
// The dot-free texts as leading-digit integers, compared.
bool IsOlderNumber(std::string_view a, std::string_view b);
// 0 same line or not applicable, 1 a ahead of b, 2 b ahead of a.
int CompareReleaseLine(std::string_view a, std::string_view b);

}  // namespace vx
