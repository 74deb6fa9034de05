// Data files built into the program.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vx::resources {

struct EmbeddedFile {
  const char* name;  // the file's name in resources/, without folder
  const unsigned char* data;
  size_t size;

  std::string_view text() const {
    return {reinterpret_cast<const char*>(data), size};
  }
};

// The message catalogue: one file per language block.
std::span<const EmbeddedFile> CatalogueFiles();

}  // namespace vx::resources
