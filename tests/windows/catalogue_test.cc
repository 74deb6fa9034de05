// The message catalogue is built into the Windows program as into the Linux
// one: its texts and their language offsets read the same.
#include <gtest/gtest.h>

#include "records/message_text.h"

namespace vx {
namespace {

TEST(WindowsCatalogue, EnglishTextsAndTranslationsAreBuiltIn) {
  EXPECT_EQ(GetBaseMessageText(2057), "The patch has been aborted");
  EXPECT_TRUE(HasMessage(2057 + 200));
  EXPECT_NE(GetBaseMessageText(2057 + 200), GetBaseMessageText(2057));
}

}  // namespace
}  // namespace vx
