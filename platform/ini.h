// INI files ("private profile" files).
//
// Section and key names are matched without regard to case. Reads give the
// default when the file, the section or the key is missing. Writes create the
// file when it is missing, keep every other section, key and comment, and
// replace the file crash-safely (written beside, synced, renamed).
#pragma once

#include <string>
#include <string_view>

#include "platform/service.h"

namespace vx::platform {

class IniFiles {
 public:
  virtual ~IniFiles() = default;
  // The value of `key` in `section`, at most max_chars characters (longer values
  // are cut), or `fallback` when it is missing.
  virtual std::string ReadString(std::string_view file, std::string_view section,
                                 std::string_view key, std::string_view fallback,
                                 size_t max_chars) = 0;
  // Stores the value; false when the file cannot be read or replaced.
  virtual bool WriteString(std::string_view file, std::string_view section, std::string_view key,
                           std::string_view value) = 0;
};

IniFiles& Ini();
ServiceSlot<IniFiles>& IniSlot();

}  // namespace vx::platform
