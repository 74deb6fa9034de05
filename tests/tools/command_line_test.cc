// Every program of ours and each of its commands, run as a new user would
// try it: --help and -h print the usage on standard output and do nothing
// else, --version prints one line, an unknown option and a missing argument
// are usage errors on standard error; none of them writes a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/publish/publish_fixture.h"

#if defined(VXPUBLISH_EXE) && defined(VXPATCH_EXE) && defined(VXCOMPRESS_EXE)

namespace vx {
namespace {

namespace fs = std::filesystem;

struct Program {
  const char* exe;
  const char* command;   // the command word, or "" for the program itself
  const char* operands;  // what a real run would be given
  const char* missing;   // a command line that lacks an argument
  int usage_status;      // the exit status of a usage error
};

// vxupdate keeps its documented 1 for a bad command line: 2 already means
// "aborted" to the launchers that read its status.
const Program kPrograms[] = {
    {VXPUBLISH_EXE, "", "", "", 2},
    {VXPUBLISH_EXE, "release", "release.toml root", "release.toml", 2},
    {VXPUBLISH_EXE, "serve", "root", "root --udp-port", 2},
    {VXPUBLISH_EXE, "keygen", "signing.key", "", 2},
    {VXPATCH_EXE, "", "", "", 2},
    {VXPATCH_EXE, "build", "old new patch.rtp", "old new patch.rtp --level", 2},
    {VXPATCH_EXE, "apply", "game patch.rtp", "game", 2},
    {VXPATCH_EXE, "info", "patch.rtp", "", 2},
    {VXCOMPRESS_EXE, "", "a.txt", "a.txt -o", 2},
    {VXMKEXE, "", "out.exe", "--fixed", 2},
    {VXUPDATE_EXE, "", "-auto", "--answer", 1},
};

class CommandLineTest : public testing::UpdaterTest {
 protected:
  struct Run {
    int status;
    std::string out, err;
  };

  // Runs `exe command arguments` in an empty folder with an environment of
  // its own (a display that cannot be opened among it), and checks that the
  // folder, and the home it was given, stay empty.
  Run RunIn(const Program& p, const std::string& arguments) {
    const std::string folder = scratch_ + "/run" + std::to_string(++runs_);
    fs::create_directories(folder);
    const std::string line = std::string(p.exe) + " " + p.command + " " + arguments;
    Run run;
    run.status = testing::Shell("cd '" + folder + "' && env -i PATH=/usr/bin:/bin HOME='" + folder +
                                "' XDG_DATA_HOME='" + folder + "/share' DISPLAY=:97 " + line +
                                " >'" + scratch_ + "/out' 2>'" + scratch_ + "/err'");
    run.out = testing::ReadFile(scratch_ + "/out");
    run.err = testing::ReadFile(scratch_ + "/err");
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      written.push_back(entry.path().string());
    }
    EXPECT_TRUE(written.empty()) << line << " wrote " << written.front();
    return run;
  }

  int runs_ = 0;
};

TEST_F(CommandLineTest, EveryProgramAndCommand) {
  for (const Program& p : kPrograms) {
    const std::string name =
        fs::path(p.exe).filename().string() + (*p.command ? std::string(" ") + p.command : "");
    SCOPED_TRACE(name);
    for (const std::string& help :
         std::vector<std::string>{"--help", "-h", std::string(p.operands) + " --help",
                                  "--help " + std::string(p.operands)}) {
      Run run = RunIn(p, help);
      EXPECT_EQ(run.status, 0) << help << "\n" << run.err;
      EXPECT_TRUE(std::regex_search(run.out, std::regex("^[Uu]sage: "))) << help << run.out;
      EXPECT_EQ(run.err, "") << help;
    }

    Run version = RunIn(p, "--version");
    EXPECT_EQ(version.status, 0);
    const std::string program = fs::path(p.exe).filename().string();
    EXPECT_TRUE(std::regex_match(version.out, std::regex(program + R"( \d+\.\d+\.\d+\.\d+\n)")))
        << version.out;
    EXPECT_EQ(version.err, "");

    for (const std::string wrong :
         {"--frobnicate " + std::string(p.operands), std::string(p.operands) + " --frobnicate"}) {
      Run run = RunIn(p, wrong);
      EXPECT_EQ(run.status, p.usage_status) << wrong;
      EXPECT_EQ(run.out, "") << wrong;
      EXPECT_NE(run.err.find("unknown option --frobnicate"), std::string::npos) << run.err;
    }

    Run missing = RunIn(p, p.missing);
    EXPECT_EQ(missing.status, p.usage_status) << p.missing;
    EXPECT_EQ(missing.out, "") << p.missing;
    EXPECT_NE(missing.err, "") << p.missing;
  }
}

TEST_F(CommandLineTest, ANameThatBeginsWithADashIsTakenOnlyAfterTwoDashes) {
  const std::string quiet = " >/dev/null 2>'" + scratch_ + "/err'";
  EXPECT_EQ(testing::Shell("cd '" + root_ + "' && " VXPUBLISH_EXE " keygen -k" + quiet), 2);
  EXPECT_TRUE(fs::is_empty(root_));
  EXPECT_EQ(testing::Shell("cd '" + root_ + "' && " VXPUBLISH_EXE " keygen -- -k" + quiet), 0);
  EXPECT_TRUE(fs::exists(root_ + "/-k"));
  EXPECT_TRUE(fs::exists(root_ + "/-k.pub"));

  Put("-a.txt", "a file with an awkward name");
  EXPECT_EQ(testing::Shell("cd '" + root_ + "' && " VXCOMPRESS_EXE " -a.txt" + quiet), 2);
  EXPECT_FALSE(Exists("-a.tx_"));
  EXPECT_EQ(testing::Shell("cd '" + root_ + "' && " VXCOMPRESS_EXE " -- -a.txt" + quiet), 0);
  EXPECT_TRUE(Exists("-a.tx_"));
  // Options may follow the names, and "--" ends them there too.
  EXPECT_EQ(testing::Shell("cd '" + root_ + "' && " VXCOMPRESS_EXE " -a.txt -- -o" + quiet), 2);
  EXPECT_EQ(testing::Shell("cd '" + root_ + "' && " VXCOMPRESS_EXE " -o b.tx_ -- -a.txt" + quiet),
            0);
  EXPECT_TRUE(Exists("b.tx_"));
}

TEST_F(CommandLineTest, ServeRefusesOptionsThatExcludeEachOther) {
  fs::create_directories(scratch_ + "/root");
  for (const char* options : {"--udp-port 5 --no-udp", "--no-udp --udp-port 0",
                              "--http-port 0 --no-http", "--no-http --no-udp"}) {
    EXPECT_EQ(testing::Shell(std::string(VXPUBLISH_EXE) + " serve '" + scratch_ + "/root' " +
                             options + " >/dev/null 2>'" + scratch_ + "/err'"),
              2)
        << options;
    EXPECT_NE(testing::ReadFile(scratch_ + "/err").find("Usage: vxpublish serve"),
              std::string::npos);
  }
}

// What the README shows is what the programs print and what the hosting
// test runs.
TEST_F(CommandLineTest, TheReadmeShowsTheUsageTextAndTheHostingFilesAsTheyAre) {
  const std::string readme = testing::ReadFile(std::string(VX_SOURCE_DIR) + "/README.md");
  ASSERT_EQ(testing::Shell(std::string(VXUPDATE_EXE) + " --help >'" + scratch_ + "/help'"), 0);
  EXPECT_NE(readme.find("```text\n" + testing::ReadFile(scratch_ + "/help") + "```\n"),
            std::string::npos);
  for (const char* file :
       {"nginx-vexmoor2.conf", "vsftpd.conf", "vxpublish-version.service", "switch-release.sh"}) {
    const std::string text =
        testing::ReadFile(std::string(VX_SOURCE_DIR) + "/tools/publish/hosting/" + file);
    EXPECT_NE(readme.find("\n" + text + "```\n"), std::string::npos) << file;
  }
}

}  // namespace
}  // namespace vx

#endif
