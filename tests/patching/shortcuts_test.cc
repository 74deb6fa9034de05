// The shortcut manifest of a patch archive, made into desktop entries in XDG
// folders that point at temporary folders.
#include "patching/shortcuts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/posix/desktop_entry.h"
#include "platform/shell.h"
#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "tests/support/time_scale.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Runs the shortcut code against XDG folders moved below scratch_, then reads the resulting
// .desktop files back as text. SetUp points the environment there, Manifest writes
// temp/shortcut.txt, MakeShortcutFromManifest uses that file up, and the checks go through
// ReadNative or Entries. A test that makes several shortcuts therefore writes a new manifest
// before each call. Two tests leave the manifest out: one calls CreateShortcut, the other
// DesktopEntryText. The last test opens a document through an xdg-open script placed first on
// PATH.
class ShortcutTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    g_install.InstallFolder = root_ + "\\";
    user_menu_ = scratch_ + "/home-data/applications";
    shared_menu_ = scratch_ + "/shared-data/applications";
    desktop_ = scratch_ + "/Desk top";
    env_.SetEnv("XDG_DATA_HOME", scratch_ + "/home-data");
    // The list is colon-separated and the scratch folder comes first, so shared entries are
    // expected there and not in /usr/share.
    env_.SetEnv("XDG_DATA_DIRS", scratch_ + "/shared-data:/usr/share");
    env_.SetEnv("XDG_DESKTOP_DIR", desktop_);
    env_.SetEnv("VXUPDATE_WINDOWS_RUNNER", "wine");
    Put("utils/tool.setup.exe", "MZ a Windows program");
  }
  // Replaces the previous manifest. An empty argument still writes its key with an empty value,
  // which is a different case from a missing key.
  void Manifest(const std::string& folderType, const std::string& subFolder,
                const std::string& linkTo, const std::string& name) {
    Put("temp/shortcut.txt", "[Shortcut]\nFolderType=" + folderType + "\nSubFolder=" + subFolder +
                                 "\nLinkTo=" + linkTo + "\nShortcutName=" + name + "\n");
  }
  // A file that cannot be opened gives an empty string, so a missing entry shows up as a failed
  // text check.
  static std::string ReadNative(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every desktop entry below the scratch folder.
  std::vector<std::string> Entries() {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(scratch_)) {
      if (entry.path().extension() == ".desktop") found.push_back(entry.path().string());
    }
    return found;
  }
  std::string user_menu_, shared_menu_, desktop_;
};

TEST_F(ShortcutTest, LowerCaseTypeBackslashedFolderAndNameFromTheTarget) {
  Manifest("csidl_programs", "\\Vexmoor 2 Tools\\", "utils\\tool.setup.exe", "");

  EXPECT_TRUE(MakeShortcutFromManifest("shortcut.txt"));

  // With no ShortcutName the name comes from the target, cut at its first dot: tool.setup.exe
  // gives tool, not tool.setup.
  const std::string file = user_menu_ + "/Vexmoor 2 Tools/tool.desktop";
  ASSERT_TRUE(fs::exists(file));
  const std::string text = ReadNative(file);
  EXPECT_NE(text.find("\nName=tool\n"), std::string::npos) << text;
  // The line breaks on both sides pin the whole line. The path stands unquoted, so this holds
  // while root_ has no character that needs quoting, such as a space.
  EXPECT_NE(text.find("\nExec=wine " + root_ + "/utils/tool.setup.exe\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\nPath=" + root_ + "/utils\n"), std::string::npos) << text;
  EXPECT_FALSE(Exists("temp/shortcut.txt"));
}

TEST_F(ShortcutTest, FolderTypesMapToTheXdgFolders) {
  const std::string from_registry = scratch_ + "/Start Menu/Vexmoor 2";
  fs::create_directories(from_registry);
  ASSERT_TRUE(WriteRegistryText(g_install.GameRegistryKey, "StartMenu", from_registry));
  struct Case {
    const char* type;
    std::string folder;
  } cases[] = {
      {"CSIDL_COMMON_PROGRAMS", shared_menu_},  {"CSIDL_PROGRAMS", user_menu_},
      {"CSIDL_COMMON_STARTMENU", shared_menu_}, {"CSIDL_STARTMENU", user_menu_},
      {"CSIDL_DESKTOPDIRECTORY", desktop_},     {"CSIDL_COMMON_DESKTOPDIRECTORY", desktop_},
      {"USE_REGISTRY", from_registry},          {"CSIDL_FONTS", shared_menu_},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Several types share a folder, so each row needs its own name. With one name, CSIDL_STARTMENU
    // would pass on the file that CSIDL_PROGRAMS left.
    const std::string name = "Entry " + std::to_string(++n);
    Manifest(c.type, "", "utils\\tool.setup.exe", name);
    EXPECT_TRUE(MakeShortcutFromManifest("shortcut.txt")) << c.type;
    EXPECT_TRUE(fs::exists(c.folder + "/" + name + ".desktop")) << c.type;
  }
}

TEST_F(ShortcutTest, ExistingShortcutIsReplaced) {
  fs::create_directories(desktop_);
  // The temporary stream closes at the end of this statement, so the old text is on disk before
  // the shortcut is made.
  std::ofstream(desktop_ + "/Toolset.desktop") << "old entry";
  Manifest("CSIDL_DESKTOPDIRECTORY", "", "utils\\tool.setup.exe", "Toolset");

  EXPECT_TRUE(MakeShortcutFromManifest("shortcut.txt"));
  EXPECT_NE(ReadNative(desktop_ + "/Toolset.desktop").find("[Desktop Entry]"), std::string::npos);
}

TEST_F(ShortcutTest, FoldersThatCannotBeHadGiveFalseAndTheManifestIsGone) {
  // Even root cannot create a folder in /proc.
  env_.SetEnv("XDG_DATA_DIRS", "/proc/self");
  Manifest("CSIDL_COMMON_PROGRAMS", "", "utils\\tool.setup.exe", "Toolset");
  EXPECT_FALSE(MakeShortcutFromManifest("shortcut.txt"));
  EXPECT_FALSE(Exists("temp/shortcut.txt"));

  // No registry value for USE_REGISTRY.
  Manifest("USE_REGISTRY", "", "utils\\tool.setup.exe", "Toolset");
  EXPECT_FALSE(MakeShortcutFromManifest("shortcut.txt"));
  // Covers both failures above: neither may fall back to the user's menu or the desktop, which
  // also lie below scratch_.
  EXPECT_TRUE(Entries().empty());
}

TEST_F(ShortcutTest, MissingKeysReadAsError) {
  Put("temp/shortcut.txt", "[Shortcut]\nFolderType=CSIDL_PROGRAMS\n");
  EXPECT_TRUE(MakeShortcutFromManifest("shortcut.txt"));
  // SubFolder, LinkTo and ShortcutName are all absent and each reads as "Error", which gives the
  // folder, the target and the file name.
  const std::string text = ReadNative(user_menu_ + "/Error/Error.desktop");
  EXPECT_NE(text.find("\nExec=" + root_ + "/Error\n"), std::string::npos) << text;
}

TEST_F(ShortcutTest, ValuesThatLeaveTheirFolderCreateNothing) {
  // The first three rows break out through the subfolder, the next three through the target, the
  // last through the name.
  struct Case {
    const char* subFolder;
    const char* linkTo;
    const char* name;
  } cases[] = {
      {"..\\..\\escape", "utils\\tool.setup.exe", "Toolset"},
      {"Tools/../../escape", "utils\\tool.setup.exe", "Toolset"},
      {"/tmp/escape", "utils\\tool.setup.exe", "Toolset"},
      {"Tools", "..\\..\\bin\\sh", "Toolset"},
      {"Tools", "/bin/sh", "Toolset"},
      {"Tools", "C:\\Windows\\notepad.exe", "Toolset"},
      {"Tools", "utils\\tool.setup.exe", "..\\..\\escape"},
  };
  for (const Case& c : cases) {
    Manifest("CSIDL_PROGRAMS", c.subFolder, c.linkTo, c.name);
    EXPECT_FALSE(MakeShortcutFromManifest("shortcut.txt")) << c.subFolder << " " << c.linkTo;
    EXPECT_FALSE(Exists("temp/shortcut.txt"));
  }
  EXPECT_TRUE(Entries().empty());
  // From home-data/applications, two steps up lead to scratch_/escape. Entries looks for .desktop
  // files alone, so a bare folder needs this check, and /tmp lies outside its search.
  EXPECT_FALSE(fs::exists(scratch_ + "/escape"));
  EXPECT_FALSE(fs::exists("/tmp/escape"));
}

TEST_F(ShortcutTest, TargetsStartAsWhatTheyAre) {
  Put("vxm2.sh", "#!/bin/sh\n");
  fs::permissions(root_ + "/vxm2.sh", fs::perms::owner_all);
  Put("Read Me.txt", "notes");
  ASSERT_TRUE(CreateShortcut(ShortcutFolder::kPrograms, "", root_ + "\\vxm2.sh", "Game"));
  // The case differs from the file on disk, and the entry must carry the disk's spelling because
  // Linux names are case-sensitive.
  ASSERT_TRUE(CreateShortcut(ShortcutFolder::kPrograms, "", root_ + "\\read me.TXT", "Notes"));

  EXPECT_NE(ReadNative(user_menu_ + "/Game.desktop").find("\nExec=" + root_ + "/vxm2.sh\n"),
            std::string::npos);
  EXPECT_NE(ReadNative(user_menu_ + "/Notes.desktop")
                .find("\nExec=xdg-open \"" + root_ + "/Read Me.txt\"\n"),
            std::string::npos);
  // Desktops start only entries that may be executed.
  EXPECT_NE(fs::status(user_menu_ + "/Game.desktop").permissions() & fs::perms::owner_exec,
            fs::perms::none);
}

TEST(DesktopEntryTest, ValuesCannotAddLinesOrFieldCodes) {
  platform::posix::DesktopEntry entry;
  entry.name = " Tool $1";
  entry.exec = {"wine", "/games/Vexmoor 2/100%/a\"b`c$d\\e.exe"};
  entry.working_folder = "/games/Vexmoor 2";
  std::string text;
  ASSERT_TRUE(platform::posix::DesktopEntryText(entry, &text));
  // Exec is escaped twice: quoting puts a backslash before each quote, backtick, dollar and
  // backslash, then the entry format doubles every backslash. So a"b becomes a\"b and then a\\"b,
  // and the single backslash before e.exe ends as four. A percent sign is doubled because it would
  // start a field code. The name's leading space becomes \s, as readers drop plain spaces after
  // the equals sign.
  EXPECT_EQ(text,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=\\sTool $1\n"
            "Exec=wine \"/games/Vexmoor 2/100%%/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e.exe\"\n"
            "Path=/games/Vexmoor 2\n"
            "Terminal=false\n");

  // The explicit length 5 keeps the zero byte and the x; without it the string would end at "nul"
  // and be a valid value.
  for (std::string bad :
       {std::string("a\nExec=evil"), std::string("tab\there"), std::string("nul\0x", 5)}) {
    // Each bad value goes into a fresh copy, so a refusal can come from that one field alone.
    platform::posix::DesktopEntry hostile = entry;
    hostile.exec[1] = bad;
    EXPECT_FALSE(platform::posix::DesktopEntryText(hostile, &text));
    hostile = entry;
    hostile.name = bad;
    EXPECT_FALSE(platform::posix::DesktopEntryText(hostile, &text));
  }
  entry.exec.clear();
  EXPECT_FALSE(platform::posix::DesktopEntryText(entry, &text));
}

TEST_F(ShortcutTest, DocumentsOpenWithXdgOpenDetached) {
  const std::string bin = scratch_ + "/bin";
  fs::create_directories(bin);
  const std::string seen = scratch_ + "/opened.txt";
  // Each argument gets its own line, so an address split at its space would show as two. The text
  // is written to a .part file and renamed, so the wait below cannot see a half-written result.
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << seen << ".part'\n"
                                   << "mv '" << seen << ".part' '" << seen << "'\n";
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  std::string path;
  env_.GetEnv("PATH", &path);
  // The old PATH stays behind the new folder because the script itself needs mv.
  env_.SetEnv("PATH", bin + ":" + path);

  bool started = platform::Shell().OpenDocument("http://127.0.0.1/support page");

  ASSERT_TRUE(started);
  // OpenDocument may return before the script has run, so the result is polled for.
  testing::WaitUntil([&] { return fs::exists(seen); }, std::chrono::seconds(5));
  EXPECT_EQ(ReadNative(seen), "http://127.0.0.1/support page\n");
}

}  // namespace
}  // namespace vx
