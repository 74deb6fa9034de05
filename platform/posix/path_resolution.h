// Game-notation paths on a case-sensitive POSIX file system.
#pragma once

#include <string>
#include <string_view>

namespace vx::platform::posix {

// Both separators become '/', repeated separators collapse, and each existing
// component that does not exist with its exact name is looked up without regard
// to case in its folder. Components from the first missing one on keep their
// names as given. The empty path stays empty.
std::string ResolvePath(std::string_view path);

// Windows wildcard matching of one name: '*' any run, '?' one character, ASCII
// letters without regard to case; "*.*" matches every name.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace vx::platform::posix
