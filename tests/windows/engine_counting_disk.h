// A disk for the engine's kill test on Windows: the system's disk, counting its changes,
// which can end the process before one of them.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vxpatch/disk.h"

namespace vxpatch::wintest {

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
