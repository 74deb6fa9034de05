/*
 * RestoreGameVersionInfo identifies the installed game by the build of its executable and the full
 * version of its toolset library, looks that pair up in a table and writes the release it finds to
 * the registry. The fixture sets up an installation identified as "1115 1.1.1115.0". The tests
 * supply a table, as a download or as an answer of the version server, or withhold it, then check
 * the registry, the window and the fetched paths.
 */
#include "metadata/version_lookup.h"

#include <gtest/gtest.h>

#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "tests/metadata/info_fixture.h"

namespace vx {
namespace {

class VersionLookupTest : public testing::InfoReaderTest {
 protected:
  void SetUp() override {
    InfoReaderTest::SetUp();
    versions_.Game("vxm2main.exe", "1.10", "1115");
    versions_.Fixed("VXM2Toolset.dll", 1, 1, 1115, 0);
    // The number 2 is what the first test expects to see spelled out as German behind the version.
    ASSERT_TRUE(WriteRegistryNumber(g_install.GameRegistryKey, "Language", 2));
  }
  std::string RegistryVersion() {
    std::string version;
    ReadRegistryText(g_install.GameRegistryKey, "Version", &version);
    return version;
  }
};

TEST_F(VersionLookupTest, RestoresTheReleaseAndShowsIt) {
  Publish("vxm2_pc_version_look_up.txt", "1049 1.0.1049.0=1.06\r\n1115 1.1.1115.0=1.10\r\n");
  ASSERT_TRUE(RestoreGameVersionInfo());
  EXPECT_EQ(RegistryVersion(), "1.10");
  EXPECT_EQ(window_.title, "VXUpdate - Your game version is: 1.10.1115 German");
  EXPECT_EQ(window_.status_line, "Your game version is: 1.10.1115 German");
  EXPECT_TRUE(window_.HasLine("User's File Versions: 1115 1.1.1115.0"));
  EXPECT_TRUE(window_.HasLine("Attempting to restore game version information.", kWhite));
  EXPECT_TRUE(window_.HasLine("Recreating missing registry information.", kWhite));
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"/vxm2_pc_version_look_up.txt"}));
}

TEST_F(VersionLookupTest, TablesAsTheServerMayWriteThem) {
  struct Case {
    const char* table;
    const char* release;
  } cases[] = {
      {"# LOOKUP TABLE\n1115 1.1.1115.0 = 1.10 \n", "1.10"},  // upper case elsewhere, blanks
      // An identification that begins another one listed earlier matches that line.
      {"1115 1.1.1115.01=1.11\n1115 1.1.1115.0=1.10\n", "1.11"},
  };
  // The second pass starts with 1.10 already in the registry and must end with 1.11, so an
  // existing release has to be overwritten.
  for (const Case& c : cases) {
    Publish("vxm2_pc_version_look_up.txt", c.table);
    ASSERT_TRUE(RestoreGameVersionInfo()) << c.table;
    EXPECT_EQ(RegistryVersion(), c.release) << c.table;
  }
}

TEST_F(VersionLookupTest, TableFromTheVersionServer) {
  AnswerVersionQueries({{"pc_version_look_up", "1115 1.1.1115.0=1.10\n"}});
  ASSERT_TRUE(RestoreGameVersionInfo());
  EXPECT_EQ(RegistryVersion(), "1.10");
  EXPECT_TRUE(Fetched().empty());
  EXPECT_EQ(udp_->requests(), (std::vector<std::string>{"BPUSpc_version_look_up"}));
  // Four characters of prefix and 18 of query name make 22, so no terminating zero is sent.
  EXPECT_EQ(udp_->requests()[0].size(), 22u);
}

TEST_F(VersionLookupTest, NoEntry) {
  const std::string invalid =
      "Your Vexmoor 2 game setup is not valid. Unable to restore game version information.";
  // The first table knows only build 1116. The second matches the installation, but its value is
  // refused before it can reach the registry.
  for (const char* table : {"1116 1.1.1116.0=1.10\n",
                            "1115 1.1.1115.0=..\\..\\windows\n"}) {  // not a version: no entry
    Publish("vxm2_pc_version_look_up.txt", table);
    EXPECT_FALSE(RestoreGameVersionInfo()) << table;
    EXPECT_TRUE(window_.HasLine(invalid, kRed)) << table;
  }
  EXPECT_TRUE(window_.HasLine(
      "The patch server's version text is not a version number: ..\\..\\windows", kRed));
  // A failed lookup leaves this text where the release would stand, so readers of the value must
  // expect words there.
  EXPECT_EQ(RegistryVersion(), "Game Version Not Found.");
  EXPECT_EQ(window_.title, "");
}

TEST_F(VersionLookupTest, TableNotObtained) {
  EXPECT_FALSE(RestoreGameVersionInfo());
  EXPECT_TRUE(window_.HasLine("Can not find patch file: /vxm2_pc_version_look_up.txt", kRed));
}

TEST_F(VersionLookupTest, UnidentifiableFilesSayNothing) {
  versions_.Fixed("VXM2Toolset.dll", 0, 0, 0, 0);  // no toolset library
  // This table would match the build alone, so the failure has to come before any table is
  // requested.
  Publish("vxm2_pc_version_look_up.txt", "1115=1.10\n");
  EXPECT_FALSE(RestoreGameVersionInfo());
  EXPECT_TRUE(window_.lines().empty());
  EXPECT_TRUE(Fetched().empty());
}

}  // namespace
}  // namespace vx
