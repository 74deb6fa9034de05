/*
 * Wraps the file system installed before it and adds failures on request. Open first checks the
 * path against the chosen fragment, then hands out the real file inside a BudgetFile. Those files
 * share one atomic byte budget with FailWritesAfter, so a new limit also reaches files that are
 * already open. The mutex guards the path and open-failure settings, not the budget.
 */
#include "tests/support/fault_files.h"

namespace vx::testing {
namespace {

class BudgetFile : public platform::File {
 public:
  BudgetFile(std::unique_ptr<platform::File> real, std::shared_ptr<std::atomic<int64_t>> budget)
      : real_(std::move(real)), budget_(std::move(budget)) {}
  int64_t Read(void* buffer, size_t size) override { return real_->Read(buffer, size); }
  bool Write(const void* data, size_t size) override {
    if (*budget_ >= 0) {
      // A write that does not fit fails whole and costs nothing: with 10 left, writing 6 leaves 4,
      // and a second 6 fails but a 4 would still pass.
      if (static_cast<int64_t>(size) > *budget_) return false;
      *budget_ -= static_cast<int64_t>(size);
    }
    return real_->Write(data, size);
  }
  bool Seek(uint64_t offset) override { return real_->Seek(offset); }
  int64_t Size() override { return real_->Size(); }
  bool Sync() override { return real_->Sync(); }

 private:
  std::unique_ptr<platform::File> real_;
  // Shared ownership, so a file may outlive the file system that opened it.
  std::shared_ptr<std::atomic<int64_t>> budget_;
};

}  // namespace

FaultFileSystem::FaultFileSystem()
    : installed_(platform::FilesSlot(), this),
      real_(installed_.previous()),
      write_budget_(std::make_shared<std::atomic<int64_t>>(-1)) {}

void FaultFileSystem::SetModulePath(std::string path) {
  std::lock_guard<std::mutex> lock(mu_);
  module_path_ = std::move(path);
}

void FaultFileSystem::FailOpens(std::string fragment, platform::FileErrorCause cause) {
  std::lock_guard<std::mutex> lock(mu_);
  fail_fragment_ = std::move(fragment);
  fail_cause_ = cause;
}

void FaultFileSystem::FailWritesAfter(int64_t bytes) { *write_budget_ = bytes; }

std::unique_ptr<platform::File> FaultFileSystem::Open(std::string_view path,
                                                      platform::OpenMode mode,
                                                      platform::FileErrorCause* cause) {
  // Counted before the failure check, so refused opens are included.
  ++opens;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!fail_fragment_.empty() && path.find(fail_fragment_) != std::string_view::npos) {
      if (cause) *cause = fail_cause_;
      return nullptr;
    }
  }
  auto file = real_.Open(path, mode, cause);
  if (!file) return nullptr;
  return std::make_unique<BudgetFile>(std::move(file), write_budget_);
}

bool FaultFileSystem::GetModuleFileName(std::string* path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (module_path_.empty()) return false;
  *path = module_path_;
  return true;
}

}  // namespace vx::testing
