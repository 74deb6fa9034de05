// A file system for tests that passes everything to the one installed when it
// was made, except what a test asks it to fake: the updater's own path, and
// failures of chosen calls. It installs itself for its lifetime.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/files.h"

namespace vx::testing {

class FaultFileSystem : public platform::FileSystem {
 public:
  FaultFileSystem();

  // The path GetModuleFileName reports; empty: the call fails.
  void SetModulePath(std::string path);
  // Opens of paths containing `fragment` fail with `cause` (empty fragment: none).
  void FailOpens(std::string fragment, platform::FileErrorCause cause);
  // Writes to opened files fail after `bytes` bytes in total (-1: never).
  void FailWritesAfter(int64_t bytes);
  std::atomic<int> opens{0};
  // The file system this one forwards to.
  platform::FileSystem& real() { return real_; }

  std::unique_ptr<platform::File> Open(std::string_view path, platform::OpenMode mode,
                                       platform::FileErrorCause* cause) override;
  bool Exists(std::string_view path) override { return real_.Exists(path); }
  bool IsDirectory(std::string_view path) override { return real_.IsDirectory(path); }
  int64_t FileSize(std::string_view path) override { return real_.FileSize(path); }
  bool CreateDirectory(std::string_view path) override { return real_.CreateDirectory(path); }
  bool RemoveDirectory(std::string_view path) override { return real_.RemoveDirectory(path); }
  bool CopyFile(std::string_view from, std::string_view to, bool fail_if_exists) override {
    return real_.CopyFile(from, to, fail_if_exists);
  }
  bool DeleteFile(std::string_view path) override { return real_.DeleteFile(path); }
  bool MoveFile(std::string_view from, std::string_view to) override {
    return real_.MoveFile(from, to);
  }
  bool SetAttributesNormal(std::string_view path) override {
    return real_.SetAttributesNormal(path);
  }
  bool SetReadOnly(std::string_view path) override { return real_.SetReadOnly(path); }
  bool IsReadOnly(std::string_view path) override { return real_.IsReadOnly(path); }
  std::vector<platform::DirEntry> FindFiles(std::string_view pattern) override {
    return real_.FindFiles(pattern);
  }
  bool FreeDiskSpace(uint64_t* bytes) override { return real_.FreeDiskSpace(bytes); }
  bool GetModuleFileName(std::string* path) override;
  std::string CurrentDirectory() override { return real_.CurrentDirectory(); }
  bool SetCurrentDirectory(std::string_view path) override {
    return real_.SetCurrentDirectory(path);
  }
  bool ReplaceFileContents(std::string_view path, std::string_view contents) override {
    return real_.ReplaceFileContents(path, contents);
  }
  std::string NativePath(std::string_view path) override { return real_.NativePath(path); }

 private:
  platform::ScopedService<platform::FileSystem> installed_;
  platform::FileSystem& real_;
  std::mutex mu_;
  std::string module_path_;
  std::string fail_fragment_;
  platform::FileErrorCause fail_cause_ = platform::FileErrorCause::kNone;
  std::shared_ptr<std::atomic<int64_t>> write_budget_;
};

}  // namespace vx::testing
