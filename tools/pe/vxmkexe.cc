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
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/posix/services_posix.h"
#include "tools/cli/command_line.h"
#include "tools/pe/pe_writer.h"

namespace {

// The loop in main compares against these option names and has no final else, so a name added here
// also needs a branch there; without one it would pass through the loop with no effect.
const vx::tools::CommandSpec kCommand = {
    "vxmkexe",
    "Usage: vxmkexe [OPTION]... [--] OUTPUT\n",
    "Writes a minimal Windows executable (or library) with a version resource, as the\n"
    "updater and the release builder read them from a game's programs. The file is\n"
    "replaced crash-safely.\n"
    "\n"
    "  --64                        a PE32+ (64-bit) image\n"
    "  --dll                       a library\n"
    "  --fixed a.b.c.d             the fixed file version\n"
    "  --product a.b.c.d           the fixed product version (default: the file version)\n"
    "  --file-version-string TEXT  the FileVersion string\n"
    "  --private-build TEXT        the PrivateBuild string\n"
    "  --string NAME=VALUE         any other string, as often as wanted\n"
    "  --translation LLLLCCCC      language and code page (default 040904B0)\n"
    "  -h, --help                  this text\n"
    "  --version                   the toolkit's version\n"
    "\n"
    "Exit status: 0 written, 1 not written, 2 a wrong command line.\n",
    {{"64"},
     {"dll"},
     {"fixed", 0, true},
     {"product", 0, true},
     {"file-version-string", 0, true},
     {"private-build", 0, true},
     {"string", 0, true},
     {"translation", 0, true}}};

// Takes exactly eight hexadecimal digits in either case. The first four become the language and
// the last four the code page, so 040904B0 gives 0x0409 and 0x04B0. The outputs are written after
// the last digit has passed, so a refused text leaves the defaults in VersionInfo alone.
bool ParseTranslation(std::string_view text, uint16_t* language, uint16_t* code_page) {
  if (text.size() != 8) return false;
  uint32_t value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return false;
    // Each digit shifts in four bits. The length check above makes that 32 bits in total, so no
    // digit is shifted out of the value.
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  *language = static_cast<uint16_t>(value >> 16);
  *code_page = static_cast<uint16_t>(value & 0xFFFF);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  vx::platform::posix::InstallServices();
  vx::tools::ParsedCommand command;
  // A value here means the run is already over, and it is the exit status to return.
  if (std::optional<int> done = ParseCommandLine(argc, argv, kCommand, &command)) return *done;
  if (command.operands.size() != 1) {
    return vx::tools::UsageError(
        kCommand, command.operands.empty() ? "no output file" : "one output file only");
  }
  const std::string& output = command.operands[0];
  vx::pe::VersionInfo info;
  vx::pe::ImageOptions options;
  // Options may come in any order, so whether the product version falls back to the file version
  // can only be settled after the loop.
  bool product_given = false;
  // In the order given: the strings keep it in the version block.
  for (const auto& [name, text] : command.options) {
    if (name == "64") {
      options.pe32_plus = true;
    } else if (name == "dll") {
      options.dll = info.dll = true;
    } else if (name == "fixed" || name == "product") {
      // The reference picks the field to fill, so both options share one parser and one message.
      auto& numbers = name == "fixed" ? info.file_version : info.product_version;
      if (!vx::pe::ParseVersionNumbers(text, &numbers)) {
        return vx::tools::UsageError(
            kCommand, "a version is up to four numbers of 0 to 65535, separated by dots");
      }
      product_given |= name == "product";
    } else if (name == "file-version-string" || name == "private-build") {
      info.strings.emplace_back(name == "private-build" ? "PrivateBuild" : "FileVersion", text);
    } else if (name == "string") {
      const size_t equals = text.find('=');
      // The first equals sign splits the text: A=B=C gives the name A and the value B=C. An empty
      // name is refused, while an empty value, as in NAME=, is accepted.
      if (equals == std::string::npos || equals == 0) {
        return vx::tools::UsageError(kCommand, "--string takes NAME=VALUE");
      }
      // Strings are appended, not replaced, so giving the same name twice leaves two entries in
      // the list.
      info.strings.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    } else if (name == "translation") {
      if (!ParseTranslation(text, &info.language, &info.code_page)) {
        return vx::tools::UsageError(kCommand,
                                     "--translation takes eight hexadecimal digits, e.g. 040904B0");
      }
    }
  }
  // This has to wait until the loop has ended, or a --fixed given after other options would not
  // reach the product version. With neither option given, both stay as VersionInfo sets them up.
  if (!product_given) info.product_version = info.file_version;
  // The same language goes into the version block and the image options, which keeps the two in
  // step when --translation is given.
  options.resource_language = info.language;

  std::string image = vx::pe::BuildPeImage(options, vx::pe::BuildVersionBlock(info));
  // The image is complete in memory before the output path is touched, so a wrong command line,
  // which returns earlier, leaves an existing file as it was.
  if (!vx::platform::Files().ReplaceFileContents(output, image)) {
    std::fprintf(stderr, "vxmkexe: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
