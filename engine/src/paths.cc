#include "vxpatch/paths.h"

namespace vxpatch {

std::string NormalPatchPath(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathLength) return {};
  std::string normal;
  normal.reserve(path.size());
  size_t component_start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    const bool end = i == path.size();
    const char c = end ? '/' : path[i];
    if (c == '/' || c == '\\') {
      std::string_view component = path.substr(component_start, i - component_start);
      if (component.empty() || component == "." || component == ".." || component.size() > 255) {
        return {};
      }
      if (!normal.empty()) normal.push_back('/');
      normal.append(component);
      component_start = i + 1;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ':') return {};
  }
  return normal;
}

std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::string_view ParentOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace vxpatch
