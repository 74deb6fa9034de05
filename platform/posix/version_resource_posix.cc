// File version resources on POSIX: the block is read from the file itself
// (PE resource or our ELF section) through the file layer, so game-notation
// names resolve as they do everywhere else. Each query reads the file anew.
#include <memory>

#include "platform/common/program_image.h"
#include "platform/files.h"
#include "platform/posix/services_posix.h"
#include "platform/posix/version_block.h"
#include "platform/version_resource.h"

namespace vx::platform {
namespace {

class FileSource : public posix::ByteSource {
 public:
  explicit FileSource(File& file) : file_(file), size_(file.Size()) {}
  uint64_t Size() override { return size_ < 0 ? 0 : static_cast<uint64_t>(size_); }
  bool ReadAt(uint64_t offset, void* out, size_t size) override {
    if (offset > Size() || size > Size() - offset || !file_.Seek(offset)) return false;
    char* p = static_cast<char*>(out);
    while (size > 0) {
      int64_t n = file_.Read(p, size);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  File& file_;
  int64_t size_;
};

bool LoadBlock(std::string_view path, std::string* block) {
  std::unique_ptr<File> file = Files().Open(path, OpenMode::kRead);
  if (!file) return false;
  FileSource source(*file);
  return posix::FindVersionBlock(source, block);
}

class PosixVersions : public VersionResources {
 public:
  bool QueryFixedVersion(std::string_view file, FixedFileVersion* out) override {
    std::string block;
    return LoadBlock(file, &block) && posix::BlockFixedVersion(block, out);
  }
  bool QueryTranslation(std::string_view file, uint16_t* language, uint16_t* code_page) override {
    std::string block;
    return LoadBlock(file, &block) && posix::BlockTranslation(block, language, code_page);
  }
  bool QueryString(std::string_view file, std::string_view path, std::string* value) override {
    std::string block;
    return LoadBlock(file, &block) && posix::BlockString(block, path, value);
  }
  bool IsCompleteProgram(std::string_view path) override {
    return common::IsCompleteProgramFile(path);
  }
};

PosixVersions g_versions;

}  // namespace

}  // namespace vx::platform

namespace vx::platform::posix {

void InstallVersions() { VersionsSlot().Exchange(&g_versions); }

}  // namespace vx::platform::posix
