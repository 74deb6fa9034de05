// Arbitrary bytes as an executable image and as a version block: finding the
// block, every query on it and the test of a whole image must stay inside the
// bytes given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/common/program_image.h"
#include "platform/posix/version_block.h"

namespace {

class MemoryBytes : public vx::platform::common::ImageBytes {
 public:
  explicit MemoryBytes(std::string_view bytes) : source_(bytes) {}
  uint64_t Size() override { return source_.Size(); }
  bool ReadAt(uint64_t offset, void* out, size_t size) override {
    return source_.ReadAt(offset, out, size);
  }

 private:
  vx::platform::posix::MemorySource source_;
};

void Query(std::string_view block) {
  using namespace vx::platform::posix;
  vx::platform::FixedFileVersion fixed;
  BlockFixedVersion(block, &fixed);
  uint16_t language = 0, code_page = 0;
  BlockTranslation(block, &language, &code_page);
  std::string value;
  BlockString(block, "\\StringFileInfo\\040904B0\\FileVersion", &value);
  BlockString(block, "\\StringFileInfo\\040904B0\\PrivateBuild", &value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vx::platform::posix::MemorySource image(bytes);
  std::string block;
  MemoryBytes whole(bytes);
  vx::platform::common::IsCompleteImage(whole);
  if (vx::platform::posix::FindVersionBlock(image, &block)) Query(block);
  Query(bytes);
  return 0;
}
