/*
 * Turns paths written in Windows manner into names that exist on disk, and matches single names
 * against wildcards. ResolvePath tidies the separators, then tries the path as spelled, and only
 * if that fails walks it part by part, scanning folders for a name that differs in case.
 * WildcardMatch stands alone and touches no files.
 */
#include "platform/posix/path_resolution.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "platform/text.h"

namespace vx::platform::posix {
namespace {

// lstat does not follow a final symbolic link, so a dangling link still counts as an existing
// entry.
bool EntryExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The name in `folder` that equals `name` without regard to case, or "" when none.
std::string FindFolded(const std::string& folder, std::string_view name) {
  UniqueDir dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return {};
  while (dirent* entry = readdir(dir.get())) {
    // When several names differ only in case, the first one readdir returns wins, and that order
    // is up to the file system.
    if (EqualsNoCase(entry->d_name, name)) return entry->d_name;
  }
  return {};
}

}  // namespace

std::string ResolvePath(std::string_view path) {
  std::string normal;
  normal.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !normal.empty() && normal.back() == '/') continue;
    normal.push_back(c);
  }
  if (normal.empty() || EntryExists(normal)) return normal;

  const bool absolute = normal[0] == '/';
  const bool trailing = normal.size() > 1 && normal.back() == '/';
  std::vector<std::string_view> parts;
  std::string_view rest(normal);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }

  std::string out = absolute ? "/" : "";
  bool missing = false;
  // With data/maps on disk, "Data\Maps\a.txt" grows as "data", "data/maps", and then, a.txt being
  // absent, "data/maps/a.txt".
  for (std::string_view part : parts) {
    std::string next = out;
    if (!next.empty() && next.back() != '/') next.push_back('/');
    if (!missing && part != "." && part != "..") {
      std::string candidate = next + std::string(part);
      if (!EntryExists(candidate)) {
        std::string folded = FindFolded(out, part);
        if (folded.empty()) {
          missing = true;
        } else {
          part = folded;
          next += folded;
          out = std::move(next);
          continue;
        }
      }
    }
    next += part;
    out = std::move(next);
  }
  if (trailing && (out.empty() || out.back() != '/')) out.push_back('/');
  return out;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Taken literally, "*.*" would demand a dot and miss a name such as README.
  if (pattern == "*.*") pattern = "*";
  // Iterative matcher with one backtrack point for the last '*'.
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last '*' swallows one more character: "*ab" against "aab" fails at the
      // second 'a', then restarts with mark 1 and matches.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace vx::platform::posix
