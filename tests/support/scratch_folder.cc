/*
 * Gives each test a new folder to run in and takes it away afterwards. SetUp notes the previous
 * current folder before it moves, and TearDown goes back there before it deletes, so the process
 * isn't left standing in a folder that is gone. Put, Read and Exists build their paths from root_,
 * so they still work when a test changes the current folder.
 */
#include "tests/support/scratch_folder.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace vx::testing {
namespace fs = std::filesystem;

std::string ScratchFolderTest::NewTempFolder(const std::string& tag) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path path = fs::temp_directory_path() /
                    ("vxtest-" + tag + "-" + std::to_string(random()) + std::to_string(attempt));
    std::error_code error;
    // A name that is already taken makes this return false, so the loop tries another one and
    // never adopts a folder that it didn't create.
    if (fs::create_directory(path, error)) return path.string();
  }
  std::abort();
}

void ScratchFolderTest::RemoveFolder(const std::string& folder) {
  std::error_code ignored;
  // Read-only files and folders must not stop the clean-up.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(folder, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // permissions() follows links, so a link here would change the mode of its target, which may
    // lie outside the folder.
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(folder, ignored);
}

void ScratchFolderTest::SetUp() {
  root_ = NewTempFolder("game");
  old_cwd_ = fs::current_path().string();
  fs::current_path(root_);
}

void ScratchFolderTest::TearDown() {
  std::error_code error;
  fs::current_path(old_cwd_, error);
  if (error) ADD_FAILURE() << "cannot return to " << old_cwd_;
  RemoveFolder(root_);
}

void ScratchFolderTest::Put(const std::string& relative, const std::string& contents) {
  fs::path path = fs::path(root_) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

// A missing file reads as "", the same as an empty one; Exists tells the two apart.
std::string ScratchFolderTest::Read(const std::string& relative) const {
  std::ifstream in(fs::path(root_) / relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ScratchFolderTest::Exists(const std::string& relative) const {
  return fs::exists(fs::path(root_) / relative);
}

}  // namespace vx::testing
