// The registry layer on the real registry, in the 32-bit view the game's
// installer writes. Each test works below a key of its own and removes it.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "platform/win32/windows_api.h"
#include "tests/windows/windows_test_support.h"

namespace vx {
namespace {

using platform::Hive;
using platform::Reg;
using DeleteOutcome = platform::Registry::DeleteOutcome;

class WinRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { key_ = "SOFTWARE\\VXUpdateTests\\" + testing::UniqueName("reg"); }
  void TearDown() override {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      std::wstring path(key_.begin(), key_.end());
      RegDeleteKeyExW(root, (path + L"\\VXUpdate").c_str(), KEY_WOW64_32KEY, 0);
      RegDeleteKeyExW(root, path.c_str(), KEY_WOW64_32KEY, 0);
    }
  }
  // A value as another program sees it, through the named view.
  bool RawText(HKEY root, const std::wstring& key, REGSAM view, std::wstring* text) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) {
      return false;
    }
    wchar_t buffer[256] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    LSTATUS status = RegQueryValueExW(opened, L"Version", nullptr, &type,
                                      reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(opened);
    if (status != ERROR_SUCCESS || type != REG_SZ) return false;
    *text = buffer;
    return true;
  }
  std::string key_;
};

TEST_F(WinRegistryTest, TextsAndNumbersRoundTripWhateverTheSpelling) {
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, key_, "Version", "1.69.8109"));
  ASSERT_TRUE(Reg().WriteNumber(Hive::kLocalMachine, key_, "Language", 4294967295u));
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, key_, "", "default value"));
  std::string upper = key_;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  std::string text;
  uint32_t number = 0;
  for (const std::string& spelling :
       {key_, upper, "\\" + key_ + "\\\\", "SOFTWARE/" + key_.substr(9)}) {
    SCOPED_TRACE(spelling);
    EXPECT_TRUE(Reg().KeyExists(Hive::kLocalMachine, spelling));
    EXPECT_TRUE(Reg().ReadText(Hive::kLocalMachine, spelling, "vERSION", 259, &text));
    EXPECT_EQ(text, "1.69.8109");
    EXPECT_TRUE(Reg().ReadNumber(Hive::kLocalMachine, spelling, "language", &number));
    EXPECT_EQ(number, 4294967295u);
    EXPECT_TRUE(Reg().ReadText(Hive::kLocalMachine, spelling, "", 259, &text));
    EXPECT_EQ(text, "default value");
  }
  // The hives are separate stores.
  EXPECT_FALSE(Reg().ReadText(Hive::kCurrentUser, key_, "Version", 259, &text));
  EXPECT_FALSE(Reg().KeyExists(Hive::kCurrentUser, key_));
  EXPECT_FALSE(Reg().KeyExists(Hive::kLocalMachine, "\\"));
  ASSERT_TRUE(Reg().WriteNumber(Hive::kCurrentUser, key_, "EnableAutodial", 1));
  EXPECT_TRUE(Reg().ReadNumber(Hive::kCurrentUser, key_, "EnableAutodial", &number));
  EXPECT_EQ(number, 1u);

  // Texts are stored whole: UTF-8 beyond ASCII, NULs inside, the empty text.
  const std::string odd("caf\xc3\xa9 \"quoted\" ';--\0end", 22);
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, key_, "Odd", odd));
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, key_, "Empty", ""));
  EXPECT_TRUE(Reg().ReadText(Hive::kLocalMachine, key_, "odd", 259, &text));
  EXPECT_EQ(text, odd);
  EXPECT_TRUE(Reg().ReadText(Hive::kLocalMachine, key_, "Empty", 0, &text));
  EXPECT_EQ(text, "");
}

TEST_F(WinRegistryTest, ValuesLieInThe32BitViewWhereTheGamesInstallerPutsThem) {
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, key_ + "\\VXUpdate", "Version", "1.23.1765"));
  std::wstring key(key_.begin(), key_.end());
  key += L"\\VXUpdate";
  std::wstring text;
  EXPECT_TRUE(RawText(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, &text));
  EXPECT_EQ(text, L"1.23.1765");
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  if (!wow64) GTEST_SKIP() << "a 32-bit system has one view";
  // On 64-bit Windows the 32-bit view of SOFTWARE is its Wow6432Node.
  EXPECT_FALSE(RawText(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, &text));
  EXPECT_TRUE(RawText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\" + key.substr(9),
                      KEY_WOW64_64KEY, &text));
  EXPECT_EQ(text, L"1.23.1765");
}

TEST_F(WinRegistryTest, FailuresAreAPlainFalseThatLeavesTheOutputAlone) {
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, key_, "Text", "12345"));
  ASSERT_TRUE(Reg().WriteNumber(Hive::kLocalMachine, key_, "Number", 7));
  std::string text = "untouched";
  uint32_t number = 99;
  EXPECT_FALSE(Reg().ReadText(Hive::kLocalMachine, key_, "Number", 259, &text));
  EXPECT_FALSE(Reg().ReadNumber(Hive::kLocalMachine, key_, "Text", &number));
  EXPECT_FALSE(Reg().ReadText(Hive::kLocalMachine, key_, "Text", 4, &text));
  EXPECT_FALSE(Reg().ReadText(Hive::kLocalMachine, key_, "Missing", 259, &text));
  EXPECT_FALSE(Reg().ReadText(Hive::kLocalMachine, key_ + "\\Nobody", "Text", 259, &text));
  EXPECT_FALSE(Reg().ReadNumber(Hive::kCurrentUser, key_, "Number", &number));
  // Texts that are not UTF-8 are refused rather than stored as something else.
  EXPECT_FALSE(Reg().WriteText(Hive::kLocalMachine, key_, "Bad", "\xff\xfe"));
  EXPECT_FALSE(Reg().WriteText(Hive::kLocalMachine, "", "Bad", "x"));
  EXPECT_EQ(text, "untouched");
  EXPECT_EQ(number, 99u);
  EXPECT_TRUE(Reg().ReadText(Hive::kLocalMachine, key_, "Text", 5, &text));
  EXPECT_EQ(text, "12345");

  // A write of the other kind replaces the value and its kind.
  ASSERT_TRUE(Reg().WriteNumber(Hive::kLocalMachine, key_, "Text", 5));
  EXPECT_FALSE(Reg().ReadText(Hive::kLocalMachine, key_, "Text", 259, &text));
  EXPECT_TRUE(Reg().ReadNumber(Hive::kLocalMachine, key_, "text", &number));
  EXPECT_EQ(number, 5u);
}

TEST_F(WinRegistryTest, DeletingTellsAMissingKeyFromAMissingValue) {
  EXPECT_EQ(Reg().DeleteValue(Hive::kLocalMachine, key_, "Version"), DeleteOutcome::kKeyMissing);
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, key_, "Version", "1"));
  EXPECT_EQ(Reg().DeleteValue(Hive::kLocalMachine, key_, "Missing"), DeleteOutcome::kFailed);
  EXPECT_EQ(Reg().DeleteValue(Hive::kLocalMachine, key_, "VERSION"), DeleteOutcome::kDeleted);
  std::string text;
  EXPECT_FALSE(Reg().ReadText(Hive::kLocalMachine, key_, "Version", 259, &text));
  EXPECT_TRUE(Reg().KeyExists(Hive::kLocalMachine, key_));
}

}  // namespace
}  // namespace vx
