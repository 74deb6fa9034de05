// Writing version blocks and minimal Windows executables that carry them.
//
// BuildVersionBlock makes the VS_VERSIONINFO block that Windows' version API
// (and our reader) reads; BuildPeImage wraps a block into a small valid PE32 or
// PE32+ image whose .rsrc section holds it as the RT_VERSION resource. The
// publisher toolkit and the tests use them to make game executables and the
// toolset library; the build uses the block alone for our own programs.
// Pure functions over bytes; nothing here touches the file system or throws.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::pe {

struct VersionInfo {
  std::array<uint16_t, 4> file_version{};     // a.b.c.d of the fixed information
  std::array<uint16_t, 4> product_version{};  //
  bool dll = false;                           // file type: library rather than program
  uint16_t language = 0x0409;
  uint16_t code_page = 1200;
  // Name and value of each string of the one string table, UTF-8, in order.
  std::vector<std::pair<std::string, std::string>> strings;
};

// "a", "a.b", "a.b.c" or "a.b.c.d", each a decimal number up to 65535; missing
// numbers are 0. False for anything else.
bool ParseVersionNumbers(std::string_view text, std::array<uint16_t, 4>* numbers);

// The VS_VERSIONINFO block: fixed information, one string table named after
// the translation ("040904B0"), and "\\VarFileInfo\\Translation".
std::string BuildVersionBlock(const VersionInfo& info);

struct ImageOptions {
  bool pe32_plus = false;  // 64-bit (x86-64) rather than 32-bit (i386)
  bool dll = false;
  uint16_t resource_language = 0x0409;  // language of the resource entry
};

// A PE image with a code section whose entry point returns at once (0 for a
// program, TRUE for a library) and, unless `version_block` is empty, a .rsrc
// section holding it as resource RT_VERSION, id 1.
std::string BuildPeImage(const ImageOptions& options, std::string_view version_block);

}  // namespace vx::pe
