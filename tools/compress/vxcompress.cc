// vxcompress: writes compressed copies of files in the format of the Windows
// COMPRESS tool, which the updater expands and Windows' EXPAND reads.
//
//   vxcompress FILE...            each copy beside its file, named by COMPRESS -r
//   vxcompress -d FOLDER FILE...  the copies into FOLDER
//   vxcompress -o OUTPUT FILE     one copy under the name given
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/services_posix.h"
#include "tools/cli/command_line.h"
#include "tools/compress/szdd_encoder.h"

namespace {

constexpr char kSynopsis[] =
    "Usage: vxcompress [-d FOLDER] [--] FILE...\n"
    "  or:  vxcompress -o OUTPUT [--] FILE\n";

const vx::tools::CommandSpec kCommand = {
    "vxcompress",
    kSynopsis,
    "Writes a compressed copy (the format of COMPRESS and EXPAND) of each FILE, named as\n"
    "COMPRESS -r names it: the last letter of a three-letter extension becomes \"_\"\n"
    "(vxupdate.exe -> vxupdate.ex_), a shorter extension gets \"_\" appended (a.tx -> a.tx_),\n"
    "a name without extension gets \"._\" (readme -> readme._).\n"
    "\n"
    "  -d, --folder FOLDER   write the copies into FOLDER instead of beside their files\n"
    "  -o, --output OUTPUT   write the copy of the single FILE to OUTPUT\n"
    "  -h, --help            this text\n"
    "  --version             the toolkit's version\n"
    "\n"
    "A FILE whose name begins with \"-\" must follow \"--\".\n"
    "Exit status: 0 every file compressed, 1 one failed, 2 a wrong command line.\n",
    {{"folder", 'd', true}, {"output", 'o', true}}};

// Whether writing `target` would replace `input`: the same file by device and
// inode, so "./a.txt", "sub/../a.txt", a hard link or a symbolic link to the
// input all count. A target that does not exist yet is never the input.
bool IsSameFile(const std::string& input, const std::string& target) {
  std::error_code ec;
  return std::filesystem::equivalent(input, target, ec) && !ec;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  vx::platform::posix::InstallServices();
  vx::tools::ParsedCommand command;
  if (std::optional<int> done = ParseCommandLine(argc, argv, kCommand, &command)) return *done;
  const std::string folder = command.Value("folder").value_or("");
  const std::string output = command.Value("output").value_or("");
  const std::vector<std::string>& inputs = command.operands;
  if (inputs.empty()) return vx::tools::UsageError(kCommand, "no FILE given");
  if (!output.empty() && !folder.empty()) {
    return vx::tools::UsageError(kCommand, "-d and -o exclude each other");
  }
  if (!output.empty() && inputs.size() != 1) {
    return vx::tools::UsageError(kCommand, "-o takes a single FILE");
  }

  int status = 0;
  for (const std::string& input : inputs) {
    vx::szdd::CompressedName name = vx::szdd::CompressedNameFor(input);
    std::string target = name.path;
    if (!output.empty()) {
      target = output;
    } else if (!folder.empty()) {
      target = folder + "/" + BaseName(name.path);
    }
    if (IsSameFile(input, target)) {
      std::fprintf(stderr, "vxcompress: %s: the compressed name is the file itself\n",
                   input.c_str());
      status = 1;
      continue;
    }
    std::string error;
    if (!vx::szdd::CompressFile(input, target, name.missing, &error)) {
      std::fprintf(stderr, "vxcompress: %s\n", error.c_str());
      status = 1;
      continue;
    }
    std::printf("%s -> %s\n", input.c_str(), target.c_str());
  }
  return status;
}
