/*
 * Checks the path names a patch may use and tells the engine's own file names from all others.
 * NormalPatchPath brings a path to one form with '/' between components; NamesEngineFile splits on
 * '/' alone, so it needs that form. Work file names are built in one function and recognised by
 * two: a loose test that ignores case, used to reserve names, and a strict one that recovers the
 * token and the entry number.
 */
#include "vxpatch/paths.h"

namespace vxpatch {

namespace {

constexpr size_t kTokenLength = 16;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// An empty result means the path is refused. "a\b" becomes "a/b", while "/a", "a//b" and "a/" fail
// because each has an empty component.
std::string NormalPatchPath(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathLength) return {};
  std::string normal;
  normal.reserve(path.size());
  size_t component_start = 0, depth = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    const bool end = i == path.size();
    // A made-up '/' after the last byte closes the final component through the same branch as the
    // others.
    const char c = end ? '/' : path[i];
    if (c == '/' || c == '\\') {
      std::string_view component = path.substr(component_start, i - component_start);
      if (component.empty() || component == "." || component == ".." || component.size() > 255 ||
          ++depth > kMaxPathDepth) {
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

std::string WorkFileName(std::string_view token, size_t entry, bool backup) {
  return ".vxp" + std::string(token) + "-" + std::to_string(entry) + (backup ? ".old" : ".new");
}

bool IsWorkFileName(std::string_view name, bool backup) {
  const std::string folded = FoldCase(name);
  // The length test below must come first: it keeps the index of the '-' and the suffix compare
  // inside the name.
  const std::string_view suffix = backup ? ".old" : ".new";
  // ".vxp", the token, "-", at least one digit, the suffix.
  if (folded.size() < 4 + kTokenLength + 2 + suffix.size() || folded.compare(0, 4, ".vxp") != 0 ||
      folded[4 + kTokenLength] != '-' ||
      folded.compare(folded.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  for (size_t i = 4; i < 4 + kTokenLength; ++i) {
    if (!IsHexDigit(folded[i])) return false;
  }
  for (size_t i = 4 + kTokenLength + 1; i < folded.size() - suffix.size(); ++i) {
    if (!IsDigit(folded[i])) return false;
  }
  return true;
}

bool ParseWorkFileName(std::string_view name, bool backup, std::string* token, uint64_t* entry) {
  if (!IsWorkFileName(name, backup) || FoldCase(name) != name) return false;
  const std::string_view digits =
      name.substr(4 + kTokenLength + 1, name.size() - 4 - 4 - kTokenLength - 1);
  // At most nine digits keep the number within 32 bits; with leading zeros refused, WorkFileName
  // rebuilds exactly the name that was parsed.
  if (digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) return false;
  *token = std::string(name.substr(4, kTokenLength));
  *entry = 0;
  for (char c : digits) *entry = *entry * 10 + static_cast<uint64_t>(c - '0');
  return true;
}

bool IsEngineName(std::string_view name) {
  const std::string folded = FoldCase(name);
  return folded == kJournalName || folded == kLockName || IsWorkFileName(name, false) ||
         IsWorkFileName(name, true);
}

// Folders count too: one reserved component anywhere in the path is enough.
bool NamesEngineFile(std::string_view path) {
  for (size_t start = 0;;) {
    const size_t slash = path.find('/', start);
    if (IsEngineName(path.substr(start, slash == std::string_view::npos ? slash : slash - start))) {
      return true;
    }
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

}  // namespace vxpatch
