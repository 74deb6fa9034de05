// Helpers of the engine's Windows tests: the trees and patches that the Linux vxpatch
// made (make-engine-patches.py), folder trees read and copied with UTF-8 names, a
// target folder per test, applies with recorded callbacks, and a disk that counts its
// changes and can end the process before one of them.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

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

// The system's disk, counting every call that changes the folder (creating, writing,
// flushing, renaming, removing, locking). With `die_before` > 0 the process ends by
// TerminateProcess just before the call of that number, as a killed apply ends: no
// destructor runs, and the system closes what was open.
class CountingDisk : public Disk {
 public:
  static constexpr UINT kKilled = 0x4b1d;

  explicit CountingDisk(uint64_t die_before = 0) : die_before_(die_before) {}

  uint64_t count() const { return count_; }
  // What each counted call was, in order (when recording).
  std::vector<std::string> log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  void Record(bool on) { recording_ = on; }

  int OpenFolder(const std::string& path, int* dir) override {
    return real_->OpenFolder(path, dir);
  }
  int OpenFile(const std::string& path, int* fd) override { return real_->OpenFile(path, fd); }
  int OpenAt(int dir, const std::string& name, OpenMode mode, int* fd) override {
    if (mode == OpenMode::kCreate || mode == OpenMode::kAppend) Count("open " + name);
    return real_->OpenAt(dir, name, mode, fd);
  }
  int InfoAt(int dir, const std::string& name, FileInfo* info) override {
    return real_->InfoAt(dir, name, info);
  }
  int Info(int fd, FileInfo* info) override { return real_->Info(fd, info); }
  int ListFolder(int dir, std::vector<std::string>* names) override {
    return real_->ListFolder(dir, names);
  }
  int ReadAt(int fd, uint64_t offset, void* buffer, size_t size) override {
    return real_->ReadAt(fd, offset, buffer, size);
  }
  int Write(int fd, const void* data, size_t size) override {
    Count("write");
    return real_->Write(fd, data, size);
  }
  int StartWriteback(int fd) override { return real_->StartWriteback(fd); }
  int SetMode(int fd, uint32_t mode) override { return real_->SetMode(fd, mode); }
  int Sync(int fd) override {
    Count("sync");
    return real_->Sync(fd);
  }
  int Close(int fd) override { return real_->Close(fd); }
  int RenameAt(int from_dir, const std::string& from, int to_dir, const std::string& to) override {
    Count("rename " + from + " -> " + to);
    return real_->RenameAt(from_dir, from, to_dir, to);
  }
  int UnlinkAt(int dir, const std::string& name) override {
    Count("unlink " + name);
    return real_->UnlinkAt(dir, name);
  }
  int MakeFolderAt(int dir, const std::string& name) override {
    Count("mkdir " + name);
    return real_->MakeFolderAt(dir, name);
  }
  int RemoveFolderAt(int dir, const std::string& name) override {
    Count("rmdir " + name);
    return real_->RemoveFolderAt(dir, name);
  }
  int FreeSpace(int dir, uint64_t* bytes) override { return real_->FreeSpace(dir, bytes); }
  int Lock(int dir, const std::string& name, int* fd) override {
    Count("lock");
    return real_->Lock(dir, name, fd);
  }
  void Unlock(int dir, const std::string& name, int fd) override { real_->Unlock(dir, name, fd); }
  int CheckMovable(int dir, const std::string& name) override {
    return real_->CheckMovable(dir, name);
  }

 private:
  void Count(const std::string& what) {
    const uint64_t number = ++count_;
    if (number == die_before_) TerminateProcess(GetCurrentProcess(), kKilled);
    if (recording_) {
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(what);
    }
  }

  Disk* real_ = SystemDisk();
  const uint64_t die_before_;
  std::atomic<uint64_t> count_{0};
  std::atomic<bool> recording_{false};
  std::mutex mutex_;
  std::vector<std::string> log_;
};

}  // namespace vxpatch::wintest
