#include "vxpatch/errors.h"

#include <cstring>

namespace vxpatch {

Status Fail(Error code, std::string_view what, std::string_view path) {
  Status status;
  status.code = code;
  status.path = std::string(path);
  status.text = "vxpatch: ept" + std::to_string(static_cast<uint32_t>(code)) + " ";
  status.text += what;
  if (!path.empty()) {
    status.text += ": ";
    status.text += path;
  }
  return status;
}

std::string WithErrno(std::string_view what, int error) {
  std::string text(what);
  text += " (";
  text += std::strerror(error);
  text += ")";
  return text;
}

}  // namespace vxpatch
