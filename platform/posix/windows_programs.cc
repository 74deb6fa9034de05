/*
 * Reads just the first two bytes of the file and compares them, leaving the rest unchecked.
 */
#include "platform/posix/windows_programs.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/unique_fd.h"

namespace vx::platform::posix {

bool IsWindowsExecutable(const std::string& native) {
  UniqueFd fd(open(native.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  char magic[2] = {};
  // An empty or one-byte file fails the count.
  return read(fd.get(), magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

}  // namespace vx::platform::posix
