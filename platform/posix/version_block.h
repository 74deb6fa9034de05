// The version block of an executable (a VS_VERSIONINFO structure): finding it
// in a PE image (its RT_VERSION resource) or in an ELF image (the section
// ".vxversion" that our build gives our own programs), and answering queries on
// it as the Windows version API does.
//
// Nothing here trusts the input: every offset and length is checked against
// the bytes actually present, work is bounded (no recursion, at most 64 KiB of
// block and a few megabytes of tables read), and damaged input gives false.
// Outputs are written only on success. No shared state; callable from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/version_resource.h"

namespace vx::platform::posix {

inline constexpr char kVersionSectionName[] = ".vxversion";

// Random access to the bytes of an image.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() = 0;
  // Copies `size` bytes from `offset`; false unless the whole range lies inside.
  virtual bool ReadAt(uint64_t offset, void* out, size_t size) = 0;
};

// An image held in memory (not owned; must outlive the source).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, void* out, size_t size) override;

 private:
  std::string_view bytes_;
};

// Copies the version block of a PE or ELF image into `block`. False when the
// image is neither, has no version block, or is damaged on the way to it.
bool FindVersionBlock(ByteSource& image, std::string* block);

// Queries on a block, with VerQueryValue's rules: a path is split at '\\' and
// each part names a child by its key, without regard to case.
//
// "\\": the fixed file information (its signature checked).
bool BlockFixedVersion(std::string_view block, FixedFileVersion* out);
// The first language/code-page pair of "\\VarFileInfo\\Translation".
bool BlockTranslation(std::string_view block, uint16_t* language, uint16_t* code_page);
// A text value, e.g. "\\StringFileInfo\\040904B0\\FileVersion", converted to UTF-8.
bool BlockString(std::string_view block, std::string_view path, std::string* value);

}  // namespace vx::platform::posix
