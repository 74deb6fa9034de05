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

// One member of an archive made by Python's zipfile on a chosen "made by"
// system, as a plain file or as a symbolic link told in one of the ways that
// zip makers use: a link mode in the external attributes, or a link in the
// ASi Unix extra field (0x756e) or the PKWARE Unix extra field (0x000d), with
// the attributes' Unix half left empty.
struct HostMember {
  enum Kind { kFile, kLinkMode, kLinkAsi, kLinkPkUnix };
  std::string name;
  int host = 3;
  Kind kind = kFile;
  std::string contents;  // a link's target
};

inline void MakeHostZip(const std::string& archive, const std::vector<HostMember>& members) {
  std::string command =
      "/usr/bin/python3 -c 'import sys, struct, zipfile, zlib\n"
      "z = zipfile.ZipFile(sys.argv[1], \"w\")\n"
      "a = sys.argv[2:]\n"
      "for k in range(0, len(a), 4):\n"
      "    name, host, kind, data = a[k], int(a[k + 1]), int(a[k + 2]), a[k + 3].encode()\n"
      "    i = zipfile.ZipInfo(name)\n"
      "    i.create_system = host\n"
      "    i.compress_type = zipfile.ZIP_DEFLATED if kind == 0 else zipfile.ZIP_STORED\n"
      "    i.external_attr = {0: 0o100644 << 16 | 0x20, 1: 0o120644 << 16}.get(kind, 0x20)\n"
      "    if kind == 2:\n"
      "        body = struct.pack(\"<HIHH\", 0o120777, len(data), 0, 0) + data\n"
      "        field = struct.pack(\"<I\", zlib.crc32(body)) + body\n"
      "        i.extra = struct.pack(\"<HH\", 0x756e, len(field)) + field\n"
      "    if kind == 3:\n"
      "        field = struct.pack(\"<IIHH\", 0, 0, 0, 0) + data\n"
      "        i.extra = struct.pack(\"<HH\", 0x000d, len(field)) + field\n"
      "    z.writestr(i, data * 40 if kind == 0 else data)\n"
      "z.close()' " +
      Quoted(archive);
  for (const HostMember& m : members) {
    command += " " + Quoted(m.name) + " " + std::to_string(m.host) + " " +
               std::to_string(static_cast<int>(m.kind)) + " " + Quoted(m.contents);
  }
  ASSERT_EQ(Shell(command), 0) << command;
}

// Sets the archive comment with Debian's zip.
inline void SetZipComment(const std::string& archive, const std::string& comment) {
  std::string command = "printf '%s' " + Quoted(comment) + " | zip -q -z " + Quoted(archive);
  ASSERT_EQ(Shell(command), 0) << command;
}

}  // namespace vx::testing
