// vxmkexe: writes a minimal Windows executable (or library) with a version
// resource, for publishing and demonstrating game installations.
//
//   vxmkexe [--64] [--dll] [--fixed a.b.c.d] [--product a.b.c.d]
//           [--file-version-string TEXT] [--private-build TEXT]
//           [--string NAME=VALUE]... [--translation LLLLCCCC] OUTPUT
//
// The product version defaults to the fixed file version; the translation to
// 040904B0 (U.S. English, Unicode). The file is replaced crash-safely.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/posix/services_posix.h"
#include "tools/pe/pe_writer.h"

namespace {

// Prints the problem and the synopsis to stderr and gives back exit status 2, so main can report
// and leave with one return. A failed write ends with 1 instead.
int Usage(const char* problem) {
  std::fprintf(stderr,
               "vxmkexe: %s\n"
               "usage: vxmkexe [--64] [--dll] [--fixed a.b.c.d] [--product a.b.c.d]\n"
               "               [--file-version-string TEXT] [--private-build TEXT]\n"
               "               [--string NAME=VALUE]... [--translation LLLLCCCC] OUTPUT\n",
               problem);
  return 2;
}

// The first four hex digits are the language, the last four the code page: "040904B0" gives 0x0409
// and 0x04B0 (1200). On failure neither output is written.
bool ParseTranslation(std::string_view text, uint16_t* language, uint16_t* code_page) {
  if (text.size() != 8) return false;
  uint32_t value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return false;
    // Eight digits of four bits fill the 32 bits exactly, so the length check above also keeps
    // this shift from losing digits.
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  *language = static_cast<uint16_t>(value >> 16);
  *code_page = static_cast<uint16_t>(value & 0xFFFF);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  vx::platform::posix::InstallServices();
  vx::pe::VersionInfo info;
  vx::pe::ImageOptions options;
  bool product_given = false;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Takes the next argument as the option's value and moves i past it, or gives null at the end
    // of the line. A value that itself begins with "--" is taken as it is.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--64") {
      options.pe32_plus = true;
    } else if (arg == "--dll") {
      // Both flags are needed: one shapes the image and its entry code, the other sets the file
      // type inside the version block.
      options.dll = info.dll = true;
    } else if (arg == "--fixed" || arg == "--product") {
      const char* text = value();
      auto& numbers = arg == "--fixed" ? info.file_version : info.product_version;
      if (!text || !vx::pe::ParseVersionNumbers(text, &numbers))
        return Usage("a version is up to four numbers of 0 to 65535, separated by dots");
      product_given |= arg == "--product";
    } else if (arg == "--file-version-string" || arg == "--private-build") {
      const char* text = value();
      if (!text) return Usage("missing text");
      info.strings.emplace_back(arg == "--private-build" ? "PrivateBuild" : "FileVersion", text);
    } else if (arg == "--string") {
      const char* text = value();
      const char* equals = text ? std::strchr(text, '=') : nullptr;
      // The split is at the first "=", so "A=B=C" gives the name A and the value "B=C". An empty
      // value is accepted, an empty name is not.
      if (!equals || equals == text) return Usage("--string takes NAME=VALUE");
      info.strings.emplace_back(std::string(text, equals), equals + 1);
    } else if (arg == "--translation") {
      const char* text = value();
      if (!text || !ParseTranslation(text, &info.language, &info.code_page))
        return Usage("--translation takes eight hexadecimal digits, e.g. 040904B0");
    } else if (arg.starts_with("--") || !output.empty()) {
      // Reached by an unknown option and also by a second output name.
      return Usage(("unexpected argument " + std::string(arg)).c_str());
    } else {
      output = arg;
    }
  }
  if (output.empty()) return Usage("no output file");
  // Done after the loop, so --product and --fixed may come in either order.
  if (!product_given) info.product_version = info.file_version;
  options.resource_language = info.language;

  std::string image = vx::pe::BuildPeImage(options, vx::pe::BuildVersionBlock(info));
  if (!vx::platform::Files().ReplaceFileContents(output, image)) {
    std::fprintf(stderr, "vxmkexe: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
