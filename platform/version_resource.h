// File version resources: the version block of an executable.
//
// Windows executables (PE, 32- and 64-bit) carry it as a resource; the
// project's own executables carry the same block in a section of their own.
// Reading never fails loudly: a missing file, a file without version data or a
// damaged block gives false and leaves the outputs as they were.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/service.h"

namespace vx::platform {

struct FixedFileVersion {
  uint32_t file_version_ms = 0;  // high word: major, low word: minor
  uint32_t file_version_ls = 0;  // high word: third number, low word: fourth
  uint32_t product_version_ms = 0;
  uint32_t product_version_ls = 0;
};

class VersionResources {
 public:
  virtual ~VersionResources() = default;
  // The fixed file information ("\\").
  virtual bool QueryFixedVersion(std::string_view file, FixedFileVersion* out) = 0;
  // The first language/code-page pair of "\\VarFileInfo\\Translation".
  virtual bool QueryTranslation(std::string_view file, uint16_t* language, uint16_t* code_page) = 0;
  // A string value by query path, e.g. "\\StringFileInfo\\040904B0\\FileVersion".
  virtual bool QueryString(std::string_view file, std::string_view path, std::string* value) = 0;
  // True when the file is a whole program of a kind this system starts or
  // runs through its runner (PE, and on POSIX also ELF): its headers, tables
  // and the file bytes of everything they name lie within it. False for a
  // file cut short, any other file, and a file that cannot be read.
  virtual bool IsCompleteProgram(std::string_view file) = 0;
};

VersionResources& Versions();
ServiceSlot<VersionResources>& VersionsSlot();

}  // namespace vx::platform
