// The tests' guards against hangs grow with the build and the machine's setting.
#include "tests/support/time_scale.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vx {
namespace {

TEST(TimeScaleTest, TheSettingIsAPositiveNumberOrOne) {
  const struct {
    const char* text;
    double scale;
  } cases[] = {
      {nullptr, 1}, {"", 1},   {"3", 3}, {"2.5", 2.5}, {"0.5", 0.5},
      {"0", 1},     {"-2", 1}, {"x", 1}, {"3x", 1},    {"1e9", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::TimeScaleFromSetting(c.text), c.scale) << (c.text ? c.text : "(unset)");
  }
}

TEST(TimeScaleTest, AGuardGrowsWithTheBuildAndTheSetting) {
  const double setting = testing::TimeScaleFromSetting(std::getenv("VX_TEST_TIME_SCALE"));
  EXPECT_EQ(testing::TimeScale(), VX_TEST_BUILD_TIME_SCALE * setting);
  EXPECT_EQ(testing::Guard(std::chrono::seconds(120)).count(),
            static_cast<int64_t>(120000 * testing::TimeScale()));
}

}  // namespace
}  // namespace vx
