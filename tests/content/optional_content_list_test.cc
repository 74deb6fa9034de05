/*
 * Pins down how the catalogue text of optional content is read. ParseOptionalContentList joins the
 * values that share a key across the sections into entries, and GetListValue looks up one value in
 * one section. KeyFiles reduces a parse to its key file names, so that badly shaped catalogues fit
 * in one table.
 */
#include "content/optional_content_list.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

std::vector<std::string> KeyFiles(std::string_view text) {
  std::vector<std::string> names;
  for (const auto& entry : ParseOptionalContentList(text, "[Key Files]", "file")) {
    names.push_back(entry.key_file);
  }
  return names;
}

// The first section ends its lines with "\r\n" and the others with "\n", and file1's package name
// has blanks around it, so the expected values also show that line ends and outer blanks are cut
// off.
const char kTwoPackages[] =
    "[Key Files]\r\nfile1=tharn.mod\r\nfile2=readme.txt\r\n"
    "[MD5]\nfile1=0123456789abcdef0123456789abcdef\nfile2=fedcba9876543210fedcba9876543210\n"
    "[Package Name]\nfile1 = The Ruins of Tharn \nfile2=Read me\n"
    "[URL]\nfile1=http://example.org/tharn\nfile2=http://example.org/readme\n"
    "[Size]\nfile1=12 MB\nfile2=1 KB\n"
    "[Time]\nfile1=35 minutes\nfile2=1 second\n";

TEST(OptionalContentListTest, EveryValueOfAnEntryComesFromItsSection) {
  auto entries = ParseOptionalContentList(kTwoPackages, "[Key Files]", "file");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key_file, "tharn.mod");
  EXPECT_EQ(entries[0].md5, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(entries[0].package_name, "The Ruins of Tharn");
  EXPECT_EQ(entries[0].url, "http://example.org/tharn");
  EXPECT_EQ(entries[0].size_text, "12 MB");
  EXPECT_EQ(entries[0].time_text, "35 minutes");
  EXPECT_EQ(entries[1].key_file, "readme.txt");
  EXPECT_EQ(entries[1].time_text, "1 second");
}

// An entry counts only when it is complete. In the first case file2 lacks nothing but its [Time]
// line, and a.mod alone comes out.
TEST(OptionalContentListTest, TheCataloguesShapesThatLoseEntries) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> key_files;
  } cases[] = {
      {"a value missing in the last section drops that entry",
       "[Key Files]\nfile1=a.mod\nfile2=b.mod\n[MD5]\nfile1=m1\nfile2=m2\n[Package Name]\n"
       "file1=A\nfile2=B\n[URL]\nfile1=u\nfile2=u\n[Size]\nfile1=1\nfile2=2\n[Time]\nfile1=t\n",
       {"a.mod"}},
      {"key files as the last section give nothing",
       "[MD5]\nfile1=m\n[Package Name]\nfile1=A\n[URL]\nfile1=u\n[Size]\nfile1=1\n[Time]\n"
       "file1=t\n[Key Files]\nfile1=a.mod\n",
       {}},
      {"no catalogue at all", "", {}},
      {"a line without = is passed over",
       "[Key Files]\nfile1 a.mod\nfile2=b.mod\n[MD5]\nfile2=m\n[Package Name]\nfile2=B\n[URL]\n"
       "file2=u\n[Size]\nfile2=1\n[Time]\nfile2=t\n",
       {"b.mod"}},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyFiles(c.text), c.key_files) << c.name;
}

TEST(OptionalContentListTest, ValuesAreLookedUpAfterTheLastHeader) {
  // With [MD5] present twice, "new" wins over "old". A missing section and a missing key both give
  // an empty string, so a caller cannot tell them apart.
  const std::string text = "[MD5]\nfile1=old\n[MD5]\nfile1=new\n[URL]\nfile1=u\n";
  EXPECT_EQ(GetListValue(text, "[MD5]", "file1"), "new");
  EXPECT_EQ(GetListValue(text, "[Size]", "file1"), "");
  EXPECT_EQ(GetListValue(text, "[URL]", "file2"), "");
  // The last line needs no line end here, and a line without = is all value.
  EXPECT_EQ(GetListValue("[URL]\nfile1 whole line ", "[URL]", "file1"), "file1 whole line");
}

TEST(OptionalContentListTest, KeysAreFoundAsSubstrings) {
  // file10 first: the lookup of file1 finds the file10 line.
  const std::string text = "[MD5]\nfile10=ten\nfile1=one\n";
  EXPECT_EQ(GetListValue(text, "[MD5]", "file1"), "ten");
  // With the shorter key first the same search gives "one": the order of the lines decides, so a
  // catalogue must list file1 before file10.
  EXPECT_EQ(GetListValue("[MD5]\nfile1=one\nfile10=ten\n", "[MD5]", "file1"), "one");
}

}  // namespace
}  // namespace vx
