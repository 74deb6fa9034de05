// The built-in message catalogue: every language block holds exactly its ids,
// and every translation keeps what callers build on (placeholders, line breaks,
// the blanks and endings that joined details rely on, product and file names).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/language.h"
#include "records/installation_context.h"
#include "resources/embedded.h"

namespace vx {
namespace {

constexpr int kFirstEnglish = 2000;
constexpr int kLastEnglish = 2160;

struct IdRange {
  int first, last;  // English ids, inclusive
};

// A translated text has the English id plus `offset`: German 2131 is 2531. The offsets lie 200
// apart and the English range spans 161 ids, so blocks cannot overlap.
struct LanguageBlock {
  const char* file;
  int offset;
  std::vector<IdRange> translated;  // the English ids that have a text in this language
};

// This table is the expected state of the built-in files and must change with them. No language
// has 2159, and Korean, Polish and Japanese also lack 2160.
const std::vector<LanguageBlock>& Blocks() {
  static const std::vector<LanguageBlock> blocks = {
      {"french.txt", 200, {{2000, 2158}, {2160, 2160}}},
      {"german.txt", 400, {{2000, 2158}, {2160, 2160}}},
      {"spanish.txt", 600, {{2000, 2158}, {2160, 2160}}},
      {"italian.txt", 800, {{2000, 2158}, {2160, 2160}}},
      {"korean.txt", 1000, {{2000, 2158}}},
      {"polish.txt", 1200, {{2000, 2158}}},
      {"japanese.txt", 1400, {{2000, 2158}}},
      {"russian.txt", 1600, {{2000, 2031}, {2051, 2055}, {2157, 2157}}},
  };
  return blocks;
}

// Both ends of a range belong to it: Russian has 2031 but not 2032.
bool Translates(const LanguageBlock& block, int english_id) {
  for (const IdRange& range : block.translated) {
    if (english_id >= range.first && english_id <= range.last) return true;
  }
  return false;
}

const resources::EmbeddedFile* FindFile(std::string_view name) {
  for (const auto& file : resources::CatalogueFiles()) {
    if (name == file.name) return &file;
  }
  return nullptr;
}

// A file that is not built in is reported here and gives an empty set, so the caller's comparison
// fails instead of the test ending on a null pointer.
std::set<int> FileIds(std::string_view name) {
  std::set<int> ids;
  const resources::EmbeddedFile* file = FindFile(name);
  if (!file) {
    ADD_FAILURE() << name << " is not built in";
    return ids;
  }
  std::vector<std::pair<int, std::string>> entries;
  int bad_line = 0;
  EXPECT_TRUE(ParseCatalogue(file->text(), &entries, &bad_line)) << name << ":" << bad_line;
  for (const auto& entry : entries) ids.insert(entry.first);
  return ids;
}

// Occurrences of `what`, overlapping ones included ("000" holds "00" twice).
int Count(std::string_view text, std::string_view what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// The line breaks in order: 'R' for "\r\n", 'N' for a lone "\n", 'r' for a lone "\r".
std::string Breaks(std::string_view text) {
  std::string kinds;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      kinds += 'R';
      // Steps over the "\n" of a pair so that it is not counted again as a lone one: "a\r\nb\n"
      // gives "RN".
      ++i;
    } else if (text[i] == '\n') {
      kinds += 'N';
    } else if (text[i] == '\r') {
      kinds += 'r';
    }
  }
  return kinds;
}

std::string_view LeadingBlanks(std::string_view text) {
  // In a text of blanks alone the search gives npos, and the minimum turns that into the full
  // length, so the whole text is returned.
  return text.substr(0, std::min(text.find_first_not_of(" \t"), text.size()));
}

std::string_view TrailingBlanks(std::string_view text) {
  size_t last = text.find_last_not_of(" \t");
  return last == std::string_view::npos ? text : text.substr(last + 1);
}

// Lead and continuation bytes only; the catalogue is read as UTF-8 by the window.
bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms, and bytes above
    // 0xF4 because they would pass the last Unicode code point.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
    } else if (c >= 0x80) {
      return false;
    }
    // Checked before the loop reads on, so a sequence cut off at the end is refused: a two-byte
    // lead as the last byte leaves 1 <= 1.
    if (text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// Texts the rest of the program fills in or parses; a translation keeps each
// as often as the English text has it.
constexpr const char* kKeptTokens[] = {"<filename>", "<000>", "XXX", "YYY", "\"<filename>\"",
                                       // product, company and file names
                                       "Vexmoor 2", "VXUpdate", "vxupdate", "Patchw32.dll",
                                       "Unzip32.dll", "Unzip32.DLL", "unzip32.dll", "vxm2.exe",
                                       "update.ini", "Pellico", "RTPatch", "Rtpatch", "rtpatch"};

class CatalogueTest : public ::testing::Test {
 protected:
  // The French and Russian tests change this global, and without the reset later tests would look
  // up their messages in that language.
  void TearDown() override { g_install.LanguageOffset = 0; }
};

TEST_F(CatalogueTest, EveryBuiltInFileParsesAsValidUtf8) {
  std::set<std::string> names;
  for (const auto& file : resources::CatalogueFiles()) {
    SCOPED_TRACE(file.name);
    names.insert(file.name);
    std::vector<std::pair<int, std::string>> entries;
    int bad_line = 0;
    EXPECT_TRUE(ParseCatalogue(file.text(), &entries, &bad_line)) << "line " << bad_line;
    EXPECT_FALSE(entries.empty());
    for (const auto& [id, text] : entries) {
      EXPECT_TRUE(IsValidUtf8(text)) << id;
    }
  }
  std::set<std::string> expected = {"english.txt"};
  for (const LanguageBlock& block : Blocks()) expected.insert(block.file);
  // Comparing whole sets catches both a missing file and an extra one that has no row in Blocks.
  EXPECT_EQ(names, expected);
}

TEST_F(CatalogueTest, EnglishBlockHoldsItsRangeAndTheSocketsMessage) {
  // The sockets message is added by its own id; the loop then adds 2000 to 2160. Any other id in
  // the file makes the comparison fail.
  std::set<int> expected = {kSocketsFailedMessage};
  for (int id = kFirstEnglish; id <= kLastEnglish; ++id) expected.insert(id);
  EXPECT_EQ(FileIds("english.txt"), expected);
  for (int id : expected) EXPECT_FALSE(GetBaseMessageText(id).empty()) << id;
}

TEST_F(CatalogueTest, EachLanguageHoldsExactlyItsListedIds) {
  for (const LanguageBlock& block : Blocks()) {
    SCOPED_TRACE(block.file);
    std::set<int> expected;
    for (int id = kFirstEnglish; id <= kLastEnglish; ++id) {
      // Runs over the full English range, so it fails for a listed text that is missing as well as
      // for a text that the table does not list.
      EXPECT_EQ(HasMessage(id + block.offset), Translates(block, id)) << id + block.offset;
      if (Translates(block, id)) expected.insert(id + block.offset);
    }
    // The file holds nothing outside its block either.
    EXPECT_EQ(FileIds(block.file), expected);
  }
}

TEST_F(CatalogueTest, TranslationsKeepPlaceholdersBreaksBlanksAndNames) {
  for (const LanguageBlock& block : Blocks()) {
    for (int id = kFirstEnglish; id <= kLastEnglish; ++id) {
      if (!Translates(block, id)) continue;
      const std::string english = GetBaseMessageText(id);
      const std::string text = GetBaseMessageText(id + block.offset);
      SCOPED_TRACE(std::string(block.file) + " " + std::to_string(id + block.offset) + " \"" +
                   text + "\"");
      EXPECT_FALSE(text.empty());
      for (const char* token : kKeptTokens) {
        // Counts must be equal, so a token that the English text lacks may not turn up in the
        // translation either. Spellings that differ only in case are counted apart.
        EXPECT_EQ(Count(text, token), Count(english, token)) << token;
      }
      EXPECT_EQ(Breaks(text), Breaks(english));
      EXPECT_EQ(LeadingBlanks(text), LeadingBlanks(english));
      EXPECT_EQ(TrailingBlanks(text), TrailingBlanks(english));
      // Equal trailing blanks already cover the space; this adds the colon before it, to which
      // callers join a detail.
      if (english.ends_with(": ")) {
        EXPECT_TRUE(text.ends_with(": "));
      }
    }
  }
}

TEST_F(CatalogueTest, TimeTakenHoldsEachDigitPairOnceInOrder) {
  std::vector<int> offsets = {0};
  for (const LanguageBlock& block : Blocks()) {
    // Russian has no 2131, so English and the other seven languages are checked.
    if (Translates(block, 2131)) offsets.push_back(block.offset);
  }
  for (int offset : offsets) {
    const std::string text = GetBaseMessageText(2131 + offset);
    SCOPED_TRACE(text);
    // The caller replaces every "00", then every "11", then every "22".
    for (const char* pair : {"00", "11", "22"}) EXPECT_EQ(Count(text, pair), 1) << pair;
    EXPECT_LT(text.find("00"), text.find("11"));
    EXPECT_LT(text.find("11"), text.find("22"));
  }
}

TEST_F(CatalogueTest, FrenchHasNoTextFor2159AndNoEnglishFallback) {
  g_install.LanguageOffset = 200;
  // Looks for 2159 + 200 = 2359, which French lacks. The result is empty although English has a
  // text for 2159, while its neighbours 2358 and 2360 are found.
  EXPECT_EQ(GetMessageText(2159), "");
  EXPECT_FALSE(GetBaseMessageText(2159).empty());
  EXPECT_FALSE(GetMessageText(2158).empty());
  EXPECT_FALSE(GetMessageText(2160).empty());
}

TEST_F(CatalogueTest, RussianHasNoTextFor2057ButHasOneFor2051) {
  g_install.LanguageOffset = 1600;
  EXPECT_EQ(GetMessageText(2057), "");
  EXPECT_FALSE(GetMessageText(2051).empty());
  // Differing from the English text shows that 3651 was read and not 2051.
  EXPECT_NE(GetMessageText(2051), GetBaseMessageText(2051));
}

TEST_F(CatalogueTest, JapaneseButtonTextsUseTheBuiltInCaptionWords) {
  // The captions exist both as constants and in the Japanese file, here as 3403, 3402 and 3404.
  // Whoever changes one must change the other.
  EXPECT_EQ(GetBaseMessageText(2003 + 1400), kJapaneseUpdate);
  EXPECT_EQ(GetBaseMessageText(2002 + 1400), kJapaneseCancel);
  EXPECT_EQ(GetBaseMessageText(2004 + 1400), kJapaneseClose);
}

}  // namespace
}  // namespace vx
