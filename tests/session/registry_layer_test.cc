// The registry layer over the real SQLite hives of the test.
#include "records/registry_layer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/registry.h"
#include "records/installation_context.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

using platform::Hive;
using platform::Reg;

class RegistryLayerTest : public testing::UpdaterTest {};

TEST_F(RegistryLayerTest, FailedReadsGiveTheEnglishNotFoundTextsForThreeNames) {
  g_install.LanguageOffset = 200;  // the defaults come from the English block all the same
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"Version", "Game Version Not Found."},
      {"Language", "Language Version Not Found."},
      {"Location", "Install Directory Not Found."},
      {"Skin", "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The starting text tells the two outcomes apart: the three known names replace it with their
    // message, any other name such as Skin leaves it alone.
    std::string text = "unchanged";
    EXPECT_FALSE(ReadRegistryText(kGameKey, c.name, &text));
    EXPECT_EQ(text, c.text);
  }
  // A value of the wrong kind is a failed read as well.
  ASSERT_TRUE(WriteRegistryNumber(kGameKey, "Language", 2));
  std::string text;
  EXPECT_FALSE(ReadRegistryText(kGameKey, "Language", &text));
  EXPECT_EQ(text, "Language Version Not Found.");
}

TEST_F(RegistryLayerTest, TextsAreReadUpTo259AndWrittenUpTo255Characters) {
  // The limit is inclusive: 255 characters are written, 256 are refused.
  const std::string longest_write(255, 'w');
  EXPECT_TRUE(WriteRegistryText(kGameKey, "Location", longest_write));
  EXPECT_FALSE(WriteRegistryText(kGameKey, "Location", longest_write + "w"));
  std::string text;
  EXPECT_TRUE(ReadRegistryText(kGameKey, "Location", &text));
  // The refused write neither cut the text to fit nor touched the stored value, so the 255
  // characters written before are still there.
  EXPECT_EQ(text, longest_write);

  // Values written by others may be longer; up to 259 characters are read.
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, kGameKey, "Location", std::string(259, 'r')));
  EXPECT_TRUE(ReadRegistryText(kGameKey, "Location", &text));
  EXPECT_EQ(text, std::string(259, 'r'));
  // One character more and the read fails outright. The caller gets the not-found text rather than
  // the first 259 characters, so the text alone does not tell an overlong value from a missing
  // one.
  ASSERT_TRUE(Reg().WriteText(Hive::kLocalMachine, kGameKey, "Location", std::string(260, 'r')));
  EXPECT_FALSE(ReadRegistryText(kGameKey, "Location", &text));
  EXPECT_EQ(text, "Install Directory Not Found.");
}

TEST_F(RegistryLayerTest, NumbersRoundTripAndStayUnchangedOnFailure) {
  // Unlike the text reader, the number reader has no default to hand out. A caller's initial value
  // survives a failed read and can serve as the default.
  uint32_t number = 42;
  EXPECT_FALSE(ReadRegistryNumber(g_install.UpdaterSettingsKey, "RebootMessageCount", &number));
  EXPECT_EQ(number, 42u);
  ASSERT_TRUE(WriteRegistryNumber(g_install.UpdaterSettingsKey, "RebootMessageCount", 3));
  EXPECT_TRUE(ReadRegistryNumber(g_install.UpdaterSettingsKey, "RebootMessageCount", &number));
  EXPECT_EQ(number, 3u);
  // Stored as text, so reading it as a number fails even though the characters form one; number
  // keeps the 3 from the read before.
  ASSERT_TRUE(WriteRegistryText(g_install.UpdaterSettingsKey, "Debug", "1"));
  EXPECT_FALSE(ReadRegistryNumber(g_install.UpdaterSettingsKey, "Debug", &number));
  EXPECT_EQ(number, 3u);
}

TEST_F(RegistryLayerTest, DeletingFromAMissingKeyCountsAsDone) {
  EXPECT_TRUE(DeleteRegistryValue(kGameKey, "Version"));  // no hive at all yet
  ASSERT_TRUE(WriteRegistryText(kGameKey, "Version", "1.69"));
  // The hive exists by now but this key was never written, which is the second way for a value to
  // be absent with its key.
  EXPECT_TRUE(DeleteRegistryValue(kBetaClientKey, "Version"));
  // Removes the key's only value. The key itself stays behind, which is why the same call fails
  // next.
  EXPECT_TRUE(DeleteRegistryValue(kGameKey, "Version"));
  // The key is there but the value is not: the deletion failed.
  EXPECT_FALSE(DeleteRegistryValue(kGameKey, "Version"));
  std::string text;
  EXPECT_FALSE(ReadRegistryText(kGameKey, "Version", &text));
}

TEST_F(RegistryLayerTest, WritesToAReadOnlyHiveFail) {
  ASSERT_TRUE(WriteRegistryText(kGameKey, "Version", "1.69"));
  // The hive file has to exist before its mode can be changed, hence the write above.
  ASSERT_EQ(chmod((scratch_ + "/machine.sqlite").c_str(), 0444), 0);
  EXPECT_FALSE(WriteRegistryText(kGameKey, "Version", "1.70"));
  EXPECT_FALSE(WriteRegistryNumber(kGameKey, "Language", 1));
  EXPECT_FALSE(DeleteRegistryValue(kGameKey, "Version"));
  std::string text;
  // Reading still works on the read-only hive, and the old text shows that neither the failed
  // write nor the failed deletion took effect.
  EXPECT_TRUE(ReadRegistryText(kGameKey, "Version", &text));
  EXPECT_EQ(text, "1.69");
}

TEST_F(RegistryLayerTest, AutodialIsReadFromTheCurrentUsersHive) {
  // Starts as true so that a failed read which cleared it would be noticed.
  bool enabled = true;
  EXPECT_FALSE(ReadAutodialSetting(&enabled));
  EXPECT_TRUE(enabled);
  // The machine-wide hive does not count.
  ASSERT_TRUE(Reg().WriteNumber(Hive::kLocalMachine, kAutodialKey, "EnableAutodial", 1));
  EXPECT_FALSE(ReadAutodialSetting(&enabled));

  ASSERT_TRUE(Reg().WriteNumber(Hive::kCurrentUser, kAutodialKey, "EnableAutodial", 0));
  EXPECT_TRUE(ReadAutodialSetting(&enabled));
  EXPECT_FALSE(enabled);
  // The low byte of 0x100 is zero, so narrowing the number to a byte before the test would give
  // false. The previous read left enabled false, so true here must come from this one.
  ASSERT_TRUE(Reg().WriteNumber(Hive::kCurrentUser, kAutodialKey, "EnableAutodial", 0x100));
  EXPECT_TRUE(ReadAutodialSetting(&enabled));
  EXPECT_TRUE(enabled);
  ASSERT_TRUE(Reg().WriteText(Hive::kCurrentUser, kAutodialKey, "EnableAutodial", "1"));
  // Set to false first: if the text "1" were converted after all, enabled would turn true.
  enabled = false;
  EXPECT_FALSE(ReadAutodialSetting(&enabled));
  EXPECT_FALSE(enabled);
}

}  // namespace
}  // namespace vx
