// The shell's folders and .lnk shortcuts, read back through the shell's own
// link object as Explorer would read them.
#include "platform/shell.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/win32/windows_api.h"
#include "tests/support/scratch_folder.h"
#include "tests/windows/windows_test_support.h"
// After windows.h: the shell headers need its types.
#include <objbase.h>
#include <shlobj.h>

namespace vx {
namespace {

using platform::Shell;
using platform::ShellFolder;
namespace fs = std::filesystem;

struct LinkContents {
  std::wstring target, folder, description;
};

// Loads a shortcut file with IShellLinkW and IPersistFile.
bool LoadLink(const std::wstring& path, LinkContents* link) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* shell_link = nullptr;
  IPersistFile* persist = nullptr;
  bool ok =
      SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&shell_link))) &&
      SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
      SUCCEEDED(persist->Load(path.c_str(), STGM_READ));
  wchar_t buffer[MAX_PATH] = {};
  if (ok) ok = SUCCEEDED(shell_link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH));
  link->target = buffer;
  if (ok) ok = SUCCEEDED(shell_link->GetWorkingDirectory(buffer, MAX_PATH));
  link->folder = buffer;
  buffer[0] = 0;
  if (ok) ok = SUCCEEDED(shell_link->GetDescription(buffer, MAX_PATH));
  link->description = buffer;
  if (persist) persist->Release();
  if (shell_link) shell_link->Release();
  CoUninitialize();
  return ok;
}

// The folder as the shell names it, for comparison.
std::wstring ShellPath(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
  return buffer;
}

class WinShellTest : public testing::ScratchFolderTest {};

TEST_F(WinShellTest, SpecialFoldersAreTheShellsOwn) {
  for (ShellFolder folder : {ShellFolder::kPrograms, ShellFolder::kStartMenu,
                             ShellFolder::kDesktopDirectory, ShellFolder::kCommonStartMenu,
                             ShellFolder::kCommonPrograms, ShellFolder::kCommonDesktopDirectory}) {
    SCOPED_TRACE(static_cast<int>(folder));
    std::string path;
    ASSERT_TRUE(Shell().SpecialFolderPath(folder, &path));
    EXPECT_EQ(fs::path(path), fs::path(ShellPath(static_cast<int>(folder))));
    EXPECT_TRUE(platform::Files().IsDirectory(path));
  }
  std::string path = "unchanged";
  EXPECT_FALSE(Shell().SpecialFolderPath(static_cast<ShellFolder>(5), &path));
  EXPECT_EQ(path, "unchanged");
  EXPECT_EQ(Shell().ShortcutExtension(), ".lnk");
}

TEST_F(WinShellTest, ShortcutsAreLinkFilesWhereTheShellLooks) {
  std::string programs;
  ASSERT_TRUE(Shell().SpecialFolderPath(ShellFolder::kPrograms, &programs));
  const std::string folder = programs + "\\" + testing::UniqueName("links");
  ASSERT_TRUE(platform::Files().CreateDirectory(folder));
  Put("vxm2.exe", "MZ launcher");
  const std::string link = folder + "\\Vexmoor 2.lnk";

  platform::ShellLink contents;
  contents.target = "vxm2.exe";  // a bare name: the game folder, the current one
  contents.description = "Play Vexmoor 2";
  ASSERT_TRUE(Shell().SaveShortcut(link, contents));
  LinkContents loaded;
  ASSERT_TRUE(LoadLink(fs::path(link).wstring(), &loaded));
  EXPECT_EQ(fs::path(loaded.target), fs::path(root_) / "vxm2.exe");
  EXPECT_EQ(fs::path(loaded.folder), fs::path(root_));
  EXPECT_EQ(loaded.description, L"Play Vexmoor 2");

  // Saved again: replaced, with the folder given.
  contents.working_folder = folder;
  contents.description.clear();
  ASSERT_TRUE(Shell().SaveShortcut(link, contents));
  ASSERT_TRUE(LoadLink(fs::path(link).wstring(), &loaded));
  EXPECT_EQ(fs::path(loaded.folder), fs::path(folder));
  EXPECT_EQ(platform::Files().FindFiles(folder + "\\*").size(), 1u);

  EXPECT_FALSE(Shell().SaveShortcut(folder + "\\missing\\x.lnk", contents));
  contents.target.clear();
  EXPECT_FALSE(Shell().SaveShortcut(link, contents));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

TEST_F(WinShellTest, OnlyDocumentsAndWebAddressesAreOpened) {
  // Programs, scripts and links are refused before the shell sees them.
  for (const char* program : {"setup.exe", "run.BAT", "x.cmd", "x.lnk", "x.vbs"}) {
    SCOPED_TRACE(program);
    Put(program, "MZ");
    EXPECT_FALSE(Shell().OpenDocument(program));
  }
  EXPECT_FALSE(Shell().OpenDocument(""));
  EXPECT_FALSE(Shell().OpenDocument("file:///C:/windows/system32/cmd.exe"));
  EXPECT_FALSE(Shell().OpenDocument("javascript:alert(1)"));
}

}  // namespace
}  // namespace vx
