// Whether a file is a whole program image: the check behind both layers'
// VersionResources::IsCompleteProgram, on the image's bytes alone, so that
// the POSIX and the Win32 layer give the same answer.
//
// Nothing here trusts the input: every offset and length is checked against
// the bytes actually present, and work is bounded (a few megabytes of tables
// read at most). No shared state; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx::platform::common {

// Random access to the bytes of an image.
class ImageBytes {
 public:
  virtual ~ImageBytes() = default;
  virtual uint64_t Size() = 0;
  // Copies `size` bytes from `offset`; false unless the whole range lies inside.
  virtual bool ReadAt(uint64_t offset, void* out, size_t size) = 0;
};

// True when the image is a whole PE or ELF program: its headers and tables,
// and the file bytes of every section or segment they name, lie within it.
// A program cut short anywhere fails this (its section table, or the data of
// its last section, is missing).
bool IsCompleteImage(ImageBytes& image);

// IsCompleteImage of the file at `path` (game notation, through Files());
// false when it cannot be read.
bool IsCompleteProgramFile(std::string_view path);

}  // namespace vx::platform::common
