// Arbitrary bytes as an executable image and as a version block: finding the
// block, every query on it and the test of a whole image must stay inside the
// bytes given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/posix/version_block.h"

namespace {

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
  vx::platform::posix::IsCompleteImage(image);
  if (vx::platform::posix::FindVersionBlock(image, &block)) Query(block);
  Query(bytes);
  return 0;
}
