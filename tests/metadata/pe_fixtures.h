// Real Windows executables for the version tests, made at test time by
// mingw-w64's resource compiler and linker (no C compiler involved), and an
// independent reading of them by Debian's pefile.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/updater_test.h"

namespace vx::testing {

struct RcVersion {
  std::string fixed = "1,0,0,0";            // FILEVERSION (PRODUCTVERSION is the same)
  std::string translation = "0x409, 1200";  // VarFileInfo\Translation; empty: none
  // String tables by key, each with its strings in order.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> tables;
};

// The .rc text of a VERSIONINFO resource.
inline std::string VersionRc(const RcVersion& v) {
  std::string rc = "1 VERSIONINFO\nFILEVERSION " + v.fixed + "\nPRODUCTVERSION " + v.fixed +
                   "\nFILEFLAGSMASK 0x3f\nFILEFLAGS 0\nFILEOS 0x40004\nFILETYPE 1\n"
                   "FILESUBTYPE 0\nBEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n";
  for (const auto& [key, strings] : v.tables) {
    rc += "    BLOCK \"" + key + "\"\n    BEGIN\n";
    for (const auto& [name, value] : strings) {
      rc += "      VALUE \"" + name + "\", \"" + value + "\"\n";
    }
    rc += "    END\n";
  }
  rc += "  END\n";
  if (!v.translation.empty()) {
    rc += "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", " + v.translation +
          "\n  END\n";
  }
  return rc + "END\n";
}

// A game executable's resource: FileVersion and PrivateBuild in table 040904B0
// (an empty text leaves the string out).
inline RcVersion GameRc(const std::string& release, const std::string& build,
                        const std::string& fixed = "1,0,0,0") {
  std::vector<std::pair<std::string, std::string>> strings;
  if (!release.empty()) strings.emplace_back("FileVersion", release);
  if (!build.empty()) strings.emplace_back("PrivateBuild", build);
  return RcVersion{fixed, "0x409, 1200", {{"040904B0", strings}}};
}

// Compiles `rc` (UTF-8) with windres and links it into the program `out`,
// with the i686 tools for 32 bits and the x86-64 ones for 64; `work` is a
// folder for the intermediate files. True when both tools succeeded.
inline bool LinkWithMingw(const std::string& rc, const std::string& out, int bits,
                          const std::string& work) {
  static int serial = 0;
  std::string base = work + "/rc" + std::to_string(++serial);
  std::FILE* file = std::fopen((base + ".rc").c_str(), "wb");
  if (!file) return false;
  std::fputs(rc.c_str(), file);
  std::fclose(file);
  std::string tools = bits == 32 ? "i686-w64-mingw32-" : "x86_64-w64-mingw32-";
  return Shell(tools + "windres --preprocessor=cat -c 65001 '" + base + ".rc' -O coff -o '" + base +
               ".o' && " + tools + "ld -e 0 -o '" + out + "' '" + base + ".o'") == 0;
}

// Standard output of a command (empty when it cannot be run).
inline std::string CommandOutput(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

// What pefile reads from a file: "FileVersion|PrivateBuild|a.b.c.d\n".
inline std::string PefileReading(const std::string& path) {
  return CommandOutput(
      "/usr/bin/python3 -c '\n"
      "import pefile, sys\n"
      "pe = pefile.PE(sys.argv[1])\n"
      "s = {}\n"
      "for group in pe.FileInfo:\n"
      "  for info in group:\n"
      "    if info.Key == b\"StringFileInfo\":\n"
      "      for table in info.StringTable:\n"
      "        s.update({k.decode(): v.decode() for k, v in table.entries.items()})\n"
      "f = pe.VS_FIXEDFILEINFO[0]\n"
      "print(s.get(\"FileVersion\", \"\"), s.get(\"PrivateBuild\", \"\"), \"%d.%d.%d.%d\" % (\n"
      "  f.FileVersionMS >> 16, f.FileVersionMS & 0xFFFF, f.FileVersionLS >> 16,\n"
      "  f.FileVersionLS & 0xFFFF), sep=\"|\")\n"
      "' '" +
      path + "' 2>&1");
}

}  // namespace vx::testing
