#include "platform/version_resource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "metadata/versions.h"
#include "platform/files.h"
#include "platform/posix/version_block.h"
#include "tests/metadata/pe_fixtures.h"
#include "tests/support/updater_test.h"
#include "tools/pe/pe_writer.h"

namespace vx {
namespace {

using platform::FixedFileVersion;
using platform::Versions;
using testing::LinkWithMingw;
using testing::RcVersion;
using testing::Shell;

constexpr char kBuildPath[] = "\\StringFileInfo\\040904B0\\PrivateBuild";

std::string Dotted(uint32_t ms, uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

// What the reader makes of an image in memory: "fixed translation build", each
// "-" when its query fails (which must leave its output untouched), or
// "no block".
std::string Summary(std::string_view image) {
  platform::posix::MemorySource source(image);
  std::string block;
  if (!platform::posix::FindVersionBlock(source, &block)) return "no block";
  FixedFileVersion fixed{7, 7, 7, 7};
  uint16_t language = 7, code_page = 7;
  std::string build = "keep";
  std::string out = platform::posix::BlockFixedVersion(block, &fixed)
                        ? Dotted(fixed.file_version_ms, fixed.file_version_ls)
                        : "-";
  if (platform::posix::BlockTranslation(block, &language, &code_page)) {
    char pair[16];
    std::snprintf(pair, sizeof pair, "%04X/%04X", language, code_page);
    out += std::string(" ") + pair;
  } else {
    out += " -";
  }
  out += " " + (platform::posix::BlockString(block, kBuildPath, &build) ? build : "-");
  if (out.starts_with("-")) {
    EXPECT_EQ(fixed.file_version_ms, 7u);
  }
  if (out.find(" - ") != std::string::npos) {
    EXPECT_EQ(language, 7);
  }
  if (out.ends_with(" -")) {
    EXPECT_EQ(build, "keep");
  }
  return out;
}

pe::VersionInfo GameInfo() {
  pe::VersionInfo info;
  info.file_version = {1, 1, 1115, 0};
  info.product_version = info.file_version;
  info.strings = {{"FileVersion", "1.10"}, {"PrivateBuild", "1115"}};
  return info;
}

class VersionResourceTest : public testing::UpdaterTest {
 protected:
  std::string ReadBytes(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(path, &bytes)) << path;
    return bytes;
  }
  // An ELF object made by objcopy whose ".vxversion" section holds `block`.
  std::string ElfObject(int bits, const std::string& block) {
    std::string in = scratch_ + "/block.bin", out = scratch_ + "/block.o";
    EXPECT_TRUE(platform::WriteWholeFile(in, block));
    std::string format = bits == 32 ? "elf32-i386" : "elf64-x86-64";
    EXPECT_EQ(Shell("objcopy -I binary -O " + format + " --rename-section .data=.vxversion '" + in +
                    "' '" + out + "'"),
              0);
    return ReadBytes(out);
  }
};

TEST_F(VersionResourceTest, ReadsRealProgramsOfBothWidths) {
  RcVersion rc{"1,2,0,1549",
               "0x409, 1200",
               {{"040904B0",
                 {{"FileVersion", "1.21"},
                  {"PrivateBuild", "1549"},
                  {"FileDescription",
                   "Gr\xC3\xBC\xC3\x9F"
                   "e \xE2\x82\xAC \xF0\x9F\x98\x80"}}}}};
  for (int bits : {32, 64}) {
    SCOPED_TRACE(bits);
    ASSERT_TRUE(LinkWithMingw(testing::VersionRc(rc), root_ + "/game.exe", bits, scratch_));
    FixedFileVersion fixed;
    ASSERT_TRUE(Versions().QueryFixedVersion("Game.EXE", &fixed));
    EXPECT_EQ(Dotted(fixed.file_version_ms, fixed.file_version_ls), "1.2.0.1549");
    EXPECT_EQ(Dotted(fixed.product_version_ms, fixed.product_version_ls), "1.2.0.1549");
    uint16_t language = 0, code_page = 0;
    ASSERT_TRUE(Versions().QueryTranslation("game.exe", &language, &code_page));
    EXPECT_EQ(language, 0x409);
    EXPECT_EQ(code_page, 1200);

    std::string value;
    EXPECT_TRUE(
        Versions().QueryString("game.exe", "\\StringFileInfo\\040904B0\\FileVersion", &value));
    EXPECT_EQ(value, "1.21");
    // Keys are compared without regard to case.
    EXPECT_TRUE(
        Versions().QueryString("game.exe", "\\stringfileinfo\\040904b0\\PRIVATEBUILD", &value));
    EXPECT_EQ(value, "1549");
    EXPECT_TRUE(
        Versions().QueryString("game.exe", "\\StringFileInfo\\040904B0\\FileDescription", &value));
    EXPECT_EQ(value,
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC \xF0\x9F\x98\x80");

    value = "keep";
    EXPECT_FALSE(
        Versions().QueryString("game.exe", "\\StringFileInfo\\040904B0\\Comments", &value));
    EXPECT_FALSE(
        Versions().QueryString("game.exe", "\\StringFileInfo\\040704E4\\FileVersion", &value));
    EXPECT_FALSE(Versions().QueryString("game.exe", "\\", &value));
    EXPECT_EQ(value, "keep");
  }
}

TEST_F(VersionResourceTest, WrittenImagesReadTheSameInPefileAndInOurReader) {
  for (bool wide : {false, true}) {
    for (bool dll : {false, true}) {
      SCOPED_TRACE(std::string(wide ? "PE32+" : "PE32") + (dll ? " library" : " program"));
      pe::VersionInfo info = GameInfo();
      info.dll = dll;
      std::string image = pe::BuildPeImage({wide, dll}, pe::BuildVersionBlock(info));
      ASSERT_TRUE(platform::WriteWholeFile("written.exe", image));
      EXPECT_EQ(testing::PefileReading(root_ + "/written.exe"), "1.10|1115|1.1.1115.0\n");
      EXPECT_EQ(Summary(image), "1.1.1115.0 0409/04B0 1115");
    }
  }
}

TEST_F(VersionResourceTest, TheCommandWritesTheGameFilesPublishersNeed) {
  ASSERT_EQ(Shell(std::string("'") + VXMKEXE +
                  "' --fixed 1.1.1115.0 --file-version-string 01.10 --private-build 1115 "
                  "vxm2main.exe"),
            0);
  ASSERT_EQ(Shell(std::string("'") + VXMKEXE +
                  "' --64 --dll --fixed 1.2.0.1549 --translation 040704E4 "
                  "--string 'FileDescription=Vexmoor 2 toolset' VXM2Toolset.dll"),
            0);
  std::string version;
  EXPECT_TRUE(GetGameVersion(&version));
  EXPECT_EQ(version, "1.10.1115");
  EXPECT_TRUE(GetToolsetVersion(&version));
  EXPECT_EQ(version, "1115 1.2.0.1549");
  std::string description;
  EXPECT_TRUE(Versions().QueryString("VXM2Toolset.dll",
                                     "\\StringFileInfo\\040704E4\\FileDescription", &description));
  EXPECT_EQ(description, "Vexmoor 2 toolset");
  EXPECT_EQ(testing::PefileReading(root_ + "/VXM2Toolset.dll"), "||1.2.0.1549\n");

  EXPECT_EQ(Shell(std::string("'") + VXMKEXE + "' --fixed 1.x bad.exe 2>/dev/null"), 2);
  EXPECT_EQ(Shell(std::string("'") + VXMKEXE + "' --64 2>/dev/null"), 2);
  EXPECT_FALSE(Exists("bad.exe"));
}

TEST_F(VersionResourceTest, OurElfProgramsCarryTheirBlockInASection) {
  auto text = [](const std::string& file, const char* name) {
    std::string value;
    Versions().QueryString(file, std::string("\\StringFileInfo\\040904B0\\") + name, &value);
    return value;
  };
  EXPECT_EQ(text(VXUPDATE_EXE, "CompanyName"), "Corvane");
  EXPECT_EQ(text(VXUPDATE_EXE, "ProductName"), "Vexmoor 2");
  EXPECT_EQ(text(VXUPDATE_EXE, "FileDescription"), "Vexmoor 2 updater");
  EXPECT_EQ(text(VXUPDATE_EXE, "OriginalFilename"), "vxupdate.exe");
  EXPECT_EQ(text(VXUPDATE_EXE, "FileVersion"), "1.0.1.0");
  EXPECT_EQ(text(VXUPDATE_EXE, "ProductVersion"), "1.0.1.0");
  FixedFileVersion fixed;
  ASSERT_TRUE(Versions().QueryFixedVersion(VXUPDATE_EXE, &fixed));
  EXPECT_EQ(Dotted(fixed.product_version_ms, fixed.product_version_ls), "1.0.1.0");

  // Both ELF widths, as objects made by binutils.
  std::string block = pe::BuildVersionBlock(GameInfo());
  for (int bits : {32, 64}) {
    SCOPED_TRACE(bits);
    EXPECT_EQ(Summary(ElfObject(bits, block)), "1.1.1115.0 0409/04B0 1115");
  }
}

void Put16(std::string* b, size_t at, uint32_t v) {
  for (int i = 0; i < 2; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
}
void Put32(std::string* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
}
void Put64(std::string* b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
}

struct Damage {
  const char* what;
  // `at`: where the case's structure lies (the version block of a PE image,
  // the version section's header of an ELF image).
  void (*apply)(std::string* image, size_t at);
  const char* summary;
};

TEST_F(VersionResourceTest, DamagedPeImagesGiveNothingAndReadNothingOutside) {
  // Positions in a PE32 image written by BuildPeImage: the headers where the
  // format puts them (e_lfanew 0x40), the resource tree at the .rsrc raw data
  // (0x400): root directory, its entry at +0x10; the name level at +0x18, its
  // entry at +0x28; the language level at +0x30, its entry at +0x40; the data
  // entry at +0x48.
  constexpr size_t R = 0x400;
  const Damage cases[] = {
      {"no MZ", [](std::string* b, size_t) { (*b)[0] = 'Z'; }, "no block"},
      {"header offset beyond the end", [](std::string* b, size_t) { Put32(b, 0x3C, 0xFFFFFFF0); },
       "no block"},
      {"no PE signature", [](std::string* b, size_t) { (*b)[0x41] = 'X'; }, "no block"},
      {"unknown optional header", [](std::string* b, size_t) { Put16(b, 0x58, 0x107); },
       "no block"},
      {"optional header too small", [](std::string* b, size_t) { Put16(b, 0x54, 96); }, "no block"},
      {"two data directories", [](std::string* b, size_t) { Put32(b, 0xB4, 2); }, "no block"},
      {"no resource directory", [](std::string* b, size_t) { Put32(b, 0xC8, 0); }, "no block"},
      {"section table beyond the end", [](std::string* b, size_t) { Put16(b, 0x46, 0xFFFF); },
       "no block"},
      {"resource data beyond the end", [](std::string* b, size_t) { Put32(b, 0x174, 0x7FFFFFF0); },
       "no block"},
      {"resource section empty in the file", [](std::string* b, size_t) { Put32(b, 0x170, 0); },
       "no block"},
      {"type entry pointing at its own directory",
       [](std::string* b, size_t) { Put32(b, R + 0x14, 0x80000000); }, "no block"},
      {"type entry pointing at a later level",
       [](std::string* b, size_t) { Put32(b, R + 0x14, 0x80000030); }, "no block"},
      {"type entry without a directory", [](std::string* b, size_t) { Put32(b, R + 0x14, 0x18); },
       "no block"},
      {"no RT_VERSION", [](std::string* b, size_t) { Put32(b, R + 0x10, 6); }, "no block"},
      {"65535 entries claimed", [](std::string* b, size_t) { Put16(b, R + 0x0E, 0xFFFF); },
       "no block"},
      {"name entry beyond the section",
       [](std::string* b, size_t) { Put32(b, R + 0x2C, 0xFFFFFFF0); }, "no block"},
      {"language entry is a directory",
       [](std::string* b, size_t) { Put32(b, R + 0x44, 0x80000030); }, "no block"},
      {"data beyond every section", [](std::string* b, size_t) { Put32(b, R + 0x48, 0x7FFF0000); },
       "no block"},
      {"data of size zero", [](std::string* b, size_t) { Put32(b, R + 0x4C, 0); }, "no block"},
      {"huge data size", [](std::string* b, size_t) { Put32(b, R + 0x4C, 0xFFFFFFFF); },
       "1.1.1115.0 0409/04B0 1115"},
      {"block longer than its data", [](std::string* b, size_t at) { Put16(b, at, 0xFFFF); },
       "- - -"},
      {"block shorter than a node header", [](std::string* b, size_t at) { Put16(b, at, 2); },
       "- - -"},
      {"root key without its end", [](std::string* b, size_t at) { Put16(b, at, 36); }, "- - -"},
      {"fixed information without its signature",
       [](std::string* b, size_t at) { (*b)[at + 40] = 0; }, "- 0409/04B0 1115"},
      {"fixed information too short", [](std::string* b, size_t at) { Put16(b, at + 2, 51); },
       "- 0409/04B0 1115"},
      {"first child of length zero", [](std::string* b, size_t at) { Put16(b, at + 92, 0); },
       "1.1.1115.0 - -"},
      {"first child longer than the block",
       [](std::string* b, size_t at) { Put16(b, at + 92, 0xFFF0); }, "1.1.1115.0 - -"},
      {"translation list too short for a pair",
       [](std::string* b, size_t at) {
         size_t key = b->find(std::string("T\0r\0a\0n\0s\0l\0a\0t\0i\0o\0n\0", 22), at);
         Put16(b, key - 4, 2);  // the node's value length
       },
       "1.1.1115.0 - 1115"},
  };
  const std::string block = pe::BuildVersionBlock(GameInfo());
  const std::string image = pe::BuildPeImage({}, block);
  const size_t at = image.find(block);
  ASSERT_EQ(at, R + 0x58);
  ASSERT_EQ(Summary(image), "1.1.1115.0 0409/04B0 1115");
  for (const Damage& d : cases) {
    std::string damaged = image;
    d.apply(&damaged, at);
    EXPECT_EQ(Summary(damaged), d.summary) << d.what;
  }
}

TEST_F(VersionResourceTest, DamagedElfImagesGiveNothing) {
  // Positions in a 64-bit ELF object made by objcopy: the header fields, and
  // the section header of ".vxversion" (section 1).
  const std::string image = ElfObject(64, pe::BuildVersionBlock(GameInfo()));
  ASSERT_GT(image.size(), 64u);
  uint64_t table = 0;
  for (int i = 7; i >= 0; --i) table = table << 8 | static_cast<uint8_t>(image[0x28 + i]);
  const Damage cases[] = {
      {"big-endian", [](std::string* b, size_t) { (*b)[5] = 2; }, "no block"},
      {"unknown class", [](std::string* b, size_t) { (*b)[4] = 3; }, "no block"},
      {"section table beyond the end",
       [](std::string* b, size_t) { Put64(b, 0x28, 0xFFFFFFFFFFFFFF00); }, "no block"},
      {"name table index beyond the count", [](std::string* b, size_t) { Put16(b, 0x3E, 0xFFFF); },
       "no block"},
      {"section headers of 8 bytes", [](std::string* b, size_t) { Put16(b, 0x3A, 8); }, "no block"},
      {"name beyond the name table", [](std::string* b, size_t s) { Put32(b, s, 0xFFFFFF); },
       "no block"},
      {"contents beyond the end",
       [](std::string* b, size_t s) { Put64(b, s + 0x18, 0xFFFFFFFFFFFFFFF0); }, "no block"},
      {"contents not in the file", [](std::string* b, size_t s) { Put32(b, s + 4, 8); },
       "no block"},
      {"huge size", [](std::string* b, size_t s) { Put64(b, s + 0x20, ~uint64_t{0}); },
       "1.1.1115.0 0409/04B0 1115"},
  };
  for (const Damage& d : cases) {
    std::string damaged = image;
    d.apply(&damaged, table + 64);
    EXPECT_EQ(Summary(damaged), d.summary) << d.what;
  }
}

TEST_F(VersionResourceTest, TruncatedImagesGiveNothingOrTheWholeAnswer) {
  ASSERT_TRUE(LinkWithMingw(testing::VersionRc(testing::GameRc("1.10", "1115", "1,1,1115,0")),
                            scratch_ + "/real.exe", 32, scratch_));
  const std::string block = pe::BuildVersionBlock(GameInfo());
  const std::string images[] = {ReadBytes(scratch_ + "/real.exe"),
                                pe::BuildPeImage({.pe32_plus = true}, block), ElfObject(64, block)};
  const std::string whole = "1.1.1115.0 0409/04B0 1115";
  const std::set<std::string> allowed = {"no block", "- - -", whole};
  for (const std::string& image : images) {
    ASSERT_EQ(Summary(image), whole);
    for (size_t size = 0; size < image.size(); ++size) {
      // A copy of exactly that size, so that reading past it is caught.
      std::string cut = image.substr(0, size);
      cut.shrink_to_fit();
      std::string summary = Summary(cut);
      ASSERT_TRUE(allowed.count(summary)) << summary << " at " << size;
    }
  }
}

}  // namespace
}  // namespace vx
