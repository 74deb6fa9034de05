// Helpers of the engine's Windows tests: the trees and patches that the Linux vxpatch
// made (make-engine-patches.py), folder trees read and copied with UTF-8 names, a
// target folder per test, applies with recorded callbacks.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/windows/engine_counting_disk.h"
#include "vxpatch/apply.h"
#include "vxpatch/disk.h"

namespace vxpatch::wintest {

namespace fs = std::filesystem;

// Relative path ('/' separated, UTF-8) -> contents; a folder is kFolder.
using Tree = std::map<std::string, std::string>;
inline const std::string kFolder = "<folder>";

inline fs::path U8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}
inline std::string Str(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// A folder of the Linux side, as Wine shows it: its whole file system is drive Z:.
inline fs::path UnderWine(const std::string& unix_path) { return U8("Z:" + unix_path); }

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const fs::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

// Everything below `root`, the engine's own files included.
inline Tree ReadTree(const fs::path& root) {
  Tree tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = Str(fs::relative(entry.path(), root));
    tree[path] = entry.is_directory() ? kFolder : ReadFile(entry.path());
  }
  return tree;
}

// The fixtures of make-engine-patches.py.
inline fs::path Fixtures() { return UnderWine(VX_ENGINE_PATCHES); }
inline fs::path OldTree() { return Fixtures() / "release" / "old"; }
inline fs::path NewTree() { return Fixtures() / "release" / "new"; }
inline fs::path Patch(uint32_t version) {
  return Fixtures() / ("release-v" + std::to_string(version) + ".rtp");
}

// One callback as the engine sent it.
struct Call {
  uint32_t id;
  std::string text;     // phase, error, commit, file start
  uint32_t number = 0;  // check, progress, file count
};

inline Call Record(uint32_t id, void* param) {
  Call call{id, {}, 0};
  if (id == kMsgPhase || id == kMsgError || id == kMsgCommit || id == kMsgFileStart) {
    call.text = static_cast<const char*>(param);
  } else if (id == kMsgCheck || id == kMsgProgress || id == kMsgFileCount) {
    call.number = *static_cast<const uint32_t*>(param);
  }
  return call;
}

// A target folder holding the old release, in a folder of its own that goes at the end.
class EngineWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    work_ = fs::temp_directory_path() /
            ("vxengine-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
    fs::remove_all(work_);
    fs::create_directories(work_);
    target_ = work_ / "target";
    ResetTarget();
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(work_, ignored)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(work_, ignored);
  }

  void ResetTarget() {
    std::error_code ignored;
    if (fs::exists(target_)) {
      for (const auto& entry : fs::recursive_directory_iterator(target_, ignored)) {
        SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
      }
    }
    fs::remove_all(target_);
    fs::copy(OldTree(), target_, fs::copy_options::recursive);
  }

  // Applies with -u; `stop_at` > 0 answers stop to that callback (1-based); `during`
  // sees each callback first.
  uint32_t Apply(uint32_t version, size_t stop_at = 0, Disk* disk = nullptr,
                 const std::function<void(const Call&)>& during = nullptr) {
    calls_.clear();
    ApplyOptions options;
    options.skip_new = true;
    options.disk = disk;
    return ApplyPatch(Str(target_), Str(Patch(version)), options, [&](uint32_t id, void* param) {
      calls_.push_back(Record(id, param));
      if (during) during(calls_.back());
      return calls_.size() != stop_at;
    });
  }

  std::vector<std::string> Errors() const {
    std::vector<std::string> errors;
    for (const Call& call : calls_) {
      if (call.id == kMsgError) errors.push_back(call.text);
    }
    return errors;
  }
  std::string LastAnnounced() const {
    std::string announced;
    for (const Call& call : calls_) {
      if (call.id == kMsgFileStart) announced = call.text;
    }
    return announced;
  }

  fs::path work_, target_;
  std::vector<Call> calls_;
};

}  // namespace vxpatch::wintest
