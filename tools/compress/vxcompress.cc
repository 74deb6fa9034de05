// vxcompress: writes compressed copies of files in the format of the Windows
// COMPRESS tool, which the updater expands and Windows' EXPAND reads.
//
//   vxcompress FILE...            each copy beside its file, named by COMPRESS -r
//   vxcompress -d FOLDER FILE...  the copies into FOLDER
//   vxcompress -o OUTPUT FILE     one copy under the name given
//
// Exit status: 0 when every file was compressed, 1 when one failed, 2 for a
// wrong command line.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/services_posix.h"
#include "tools/compress/szdd_encoder.h"

namespace {

constexpr char kUsage[] =
    "usage: vxcompress [-d FOLDER | -o OUTPUT] FILE...\n"
    "Writes a compressed copy (the format of COMPRESS and EXPAND) of each FILE, named as\n"
    "COMPRESS -r names it: the last letter of a three-letter extension becomes \"_\"\n"
    "(vxupdate.exe -> vxupdate.ex_), a shorter extension gets \"_\" appended (a.tx -> a.tx_),\n"
    "a name without extension gets \"._\" (readme -> readme._).\n"
    "  -d FOLDER   write the copies into FOLDER instead of beside their files\n"
    "  -o OUTPUT   write the copy of the single FILE to OUTPUT\n";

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
  std::string folder, output;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    if ((!std::strcmp(argv[i], "-d") || !std::strcmp(argv[i], "-o")) && i + 1 < argc) {
      (argv[i][1] == 'd' ? folder : output) = argv[i + 1];
      ++i;
    } else if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      inputs.emplace_back(argv[i]);
    }
  }
  if (inputs.empty() || (!output.empty() && (inputs.size() != 1 || !folder.empty()))) {
    std::fputs(kUsage, stderr);
    return 2;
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
