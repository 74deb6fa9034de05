// Real zip archives for the extraction tests: made by Debian's zip, and by
// Python's zipfile for member names that zip would never store.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/updater_test.h"

namespace vx::testing {

struct ZipMember {
  std::string name;
  std::string contents;
  bool stored = false;  // zip -0: no compression
};

// Text that deflates well, so that zip keeps the member deflated.
inline std::string Deflatable(const std::string& seed) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += seed + " line " + std::to_string(i % 4) + "\n";
  return text;
}

inline std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// Writes the members into a fresh folder below `scratch` and adds them to
// `archive` (native path) in order, with their folders as member paths.
inline void MakeZip(const std::string& scratch, const std::string& archive,
                    const std::vector<ZipMember>& members) {
  namespace fs = std::filesystem;
  static int counter = 0;
  fs::path source = fs::path(scratch) / ("zipsrc" + std::to_string(++counter));
  for (const ZipMember& member : members) {
    fs::path file = source / member.name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << member.contents;
  }
  for (const ZipMember& member : members) {
    std::string command = "cd " + Quoted(source.string()) + " && zip -q -X -D " +
                          (member.stored ? "-0 " : "") + Quoted(archive) + " " +
                          Quoted(member.name);
    ASSERT_EQ(Shell(command), 0) << command;
  }
}

// An archive of deflated members with exactly these names; "fat:" in front of
// a name marks it as made on a DOS file system (backslashes as separators).
inline void MakeRawZip(const std::string& archive, const std::vector<std::string>& names) {
  std::string command =
      "/usr/bin/python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED)\n"
      "for n in sys.argv[2:]:\n"
      "    i = zipfile.ZipInfo(n[4:] if n.startswith(\"fat:\") else n)\n"
      "    i.compress_type = zipfile.ZIP_DEFLATED\n"
      "    i.external_attr = 0o644 << 16\n"
      "    if n.startswith(\"fat:\"): i.create_system = 0\n"
      "    z.writestr(i, \"payload \" * 40)\n"
      "z.close()' " +
      Quoted(archive);
  for (const std::string& name : names) command += " " + Quoted(name);
  ASSERT_EQ(Shell(command), 0) << command;
}

// Sets the archive comment with Debian's zip.
inline void SetZipComment(const std::string& archive, const std::string& comment) {
  std::string command = "printf '%s' " + Quoted(comment) + " | zip -q -z " + Quoted(archive);
  ASSERT_EQ(Shell(command), 0) << command;
}

}  // namespace vx::testing
