// The water-effects question after a patch.
#include "patching/game_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/ini.h"
#include "records/installation_context.h"
#include "records/message_text.h"
#include "tests/patching/documents_fixture.h"

namespace vx {
namespace {

using WaterQuestionTest = testing::DocumentsTest;

// WaterRefraction is missing from the file here, so a missing key has to count as off just like an
// explicit 0.
TEST_F(WaterQuestionTest, BothEffectsOffAsksNothing) {
  PutDoc("vxm.ini", "[Graphics Options]\nWaterReflections=0\n");
  AskWaterOptimizations();
  EXPECT_TRUE(window_.boxes().empty());
  // Nothing was asked, so no answer may be recorded; the question stays open should an effect be
  // turned on later.
  EXPECT_FALSE(std::filesystem::exists(docs_ + "/vxmplayer.ini"));
}

// One effect on is enough to ask, and a missing vxmplayer.ini counts as not yet answered.
TEST_F(WaterQuestionTest, NoRemembersTheAnswerAndKeepsTheEffects) {
  const std::string graphics = "[Graphics Options]\nWaterReflections=1\nWaterRefraction=0\n";
  PutDoc("vxm.ini", graphics);
  window_.QueueAnswer(MessageBoxResult::kNo);

  AskWaterOptimizations();

  // Asserted rather than expected, because the next line indexes the first box.
  ASSERT_EQ(window_.boxes().size(), 1u);
  const testing::ShownBox box = window_.boxes()[0];
  EXPECT_EQ(box.text.substr(0, 40), "Disabling water reflections and refracti");
  EXPECT_EQ(box.caption, "");
  EXPECT_EQ(box.buttons, MessageBoxButtons::kYesNo);
  EXPECT_EQ(box.icon, MessageBoxIcon::kQuestion);
  // Compares the whole file, so even a rewrite with the same values in another layout would fail.
  EXPECT_EQ(ReadDoc("vxm.ini"), graphics);
  EXPECT_EQ(Value("vxmplayer.ini", "Autopatch", "QueryWaterOptimizations"), "0");

  AskWaterOptimizations();  // answered once: never again
  EXPECT_EQ(window_.boxes().size(), 1u);
}

TEST_F(WaterQuestionTest, YesTurnsBothOffInAReadOnlyFile) {
  PutDoc("vxm.ini", "[Graphics Options]\nWaterRefraction=1\nTextureQuality=2\n");
  // Set only after the file is written, so that it is the settings change that meets the read-only
  // attribute.
  platform::Files().SetReadOnly(docs_ + "/vxm.ini");
  PutDoc("vxmplayer.ini", "[Autopatch]\nQueryWaterOptimizations=1\n");
  window_.QueueAnswer(MessageBoxResult::kYes);

  AskWaterOptimizations();

  EXPECT_EQ(Value("vxm.ini", "Graphics Options", "WaterRefraction"), "0");
  // The starting file has no WaterReflections line, yet it must read 0 afterwards.
  EXPECT_EQ(Value("vxm.ini", "Graphics Options", "WaterReflections"), "0");
  EXPECT_EQ(Value("vxm.ini", "Graphics Options", "TextureQuality"), "2");
  EXPECT_EQ(Value("vxmplayer.ini", "Autopatch", "QueryWaterOptimizations"), "0");
}

// The Japanese block lacks the question: it is asked in English rather than
// as an empty box. Texts the block has stay Japanese.
TEST_F(WaterQuestionTest, AQuestionTheLanguageLacksIsAskedInEnglish) {
  g_install.LanguageOffset = 1400;
  PutDoc("vxm.ini", "[Graphics Options]\nWaterReflections=1\n");
  AskWaterOptimizations();
  ASSERT_EQ(window_.boxes().size(), 1u);
  EXPECT_EQ(window_.boxes()[0].text, GetBaseMessageText(2160));
  EXPECT_EQ(GetBoxMessageText(2149), GetMessageText(2149));
  // Shows that the two texts differ; otherwise the check above would also pass if the English text
  // were returned every time.
  EXPECT_NE(GetBoxMessageText(2149), GetBaseMessageText(2149));
}

TEST_F(WaterQuestionTest, AnsweredBeforeAsksNothing) {
  PutDoc("vxm.ini", "[Graphics Options]\nWaterReflections=1\n");
  // The lower-case section and key must still match, and with reflections on, only this stored 0
  // can hold the question back.
  PutDoc("vxmplayer.ini", "[autopatch]\nqueryWaterOptimizations=0\n");
  AskWaterOptimizations();
  EXPECT_TRUE(window_.boxes().empty());
}

}  // namespace
}  // namespace vx
