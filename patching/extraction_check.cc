#include "patching/extraction_check.h"

#include <cstdint>
#include <cstdlib>

namespace vx {
namespace {

constexpr std::string_view kCountLabel = "number of entries: ";

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr uint16_t kAsiUnixField = 0x756e;
constexpr uint16_t kPkwareUnixField = 0x000d;

// The Unix file type of a mode is a symbolic link (S_IFLNK).
bool IsLinkMode(uint32_t mode) { return (mode & 0170000) == 0120000; }

// The little-endian 16-bit number at `at`; the caller checks the size.
uint32_t Le16(const std::string& data, size_t at) {
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(data[i])); };
  return byte(at) | byte(at + 1) << 8;
}

// True when a component of `path`, between either separator, is `component`.
bool HasComponent(std::string_view path, std::string_view component) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == component) return true;
    start = end + 1;
  }
  return false;
}

// A name as UnZip's listing shows it: control characters as ^X.
std::string ListedName(std::string_view name) {
  std::string out;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      out.push_back('^');
      out.push_back(static_cast<char>(byte ^ 0x40));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// "3.0", "2.0", "6.3"...
bool IsVersion(std::string_view text) {
  size_t dot = text.find('.');
  return dot != std::string_view::npos && AllDigits(text.substr(0, dot)) &&
         AllDigits(text.substr(dot + 1));
}

// "26-Dec-21"
bool IsDate(std::string_view text) {
  return text.size() == 9 && IsDigit(text[0]) && IsDigit(text[1]) && text[2] == '-' &&
         text[6] == '-' && IsDigit(text[7]) && IsDigit(text[8]);
}

// "00:49"
bool IsTime(std::string_view text) {
  return text.size() == 5 && IsDigit(text[0]) && IsDigit(text[1]) && text[2] == ':' &&
         IsDigit(text[3]) && IsDigit(text[4]);
}

// One member line: permissions, version, host, size, type, method, date, time,
// one blank, then the name up to the end of the line (it may hold blanks).
bool ParseMemberLine(std::string_view line, ArchiveMember* member) {
  std::string_view fields[8];
  size_t pos = 0;
  for (auto& field : fields) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    size_t start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    if (pos == start) return false;
    field = line.substr(start, pos - start);
  }
  if (pos >= line.size()) return false;  // the blank before the name
  if (!IsVersion(fields[1]) || !AllDigits(fields[3]) || !IsDate(fields[6]) || !IsTime(fields[7])) {
    return false;
  }
  member->name = std::string(line.substr(pos + 1));
  return true;
}

}  // namespace

bool ParseMemberListing(const std::vector<std::string>& lines,
                        std::vector<ArchiveMember>* members) {
  members->clear();
  long announced = -1;
  for (const std::string& line : lines) {
    if (announced < 0) {
      // The header comes before every member line.
      if (line.rfind("Zip file size: ", 0) != 0) continue;
      size_t at = line.find(kCountLabel);
      if (at == std::string::npos) return false;
      std::string_view count = std::string_view(line).substr(at + kCountLabel.size());
      if (!AllDigits(count) || count.size() > 9) return false;
      announced = std::strtol(std::string(count).c_str(), nullptr, 10);
      continue;
    }
    ArchiveMember member;
    if (ParseMemberLine(line, &member)) members->push_back(std::move(member));
  }
  return announced >= 0 && members->size() == static_cast<size_t>(announced);
}

bool HasParentComponent(std::string_view path) { return HasComponent(path, ".."); }

bool IsContainedRelativePath(std::string_view path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return false;
  if (path.size() >= 2 && path[1] == ':') return false;
  return !HasParentComponent(path);
}

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string_view::npos;
}

bool FindRefusedMember(const std::vector<ArchiveMember>& members, std::string* offending) {
  for (const ArchiveMember& member : members) {
    if (!IsContainedRelativePath(member.name)) {
      *offending = member.name;
      return true;
    }
  }
  return false;
}

bool IsLinkEntry(const platform::ZipEntry& entry) {
  if (IsLinkMode(entry.external_attributes >> 16)) return true;
  for (const platform::ZipExtraField& field : entry.extra_fields) {
    const std::string& data = field.data;
    switch (field.id) {
      case kAsiUnixField:
        // CRC (4), mode (2), link size or device (4), uid (2), gid (2), link target.
        if (data.size() >= 6 && IsLinkMode(Le16(data, 4))) return true;
        if (data.size() > 14) return true;
        break;
      case kPkwareUnixField:
        // atime (4), mtime (4), uid (2), gid (2), then a link target or device numbers.
        if (data.size() > 12) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

bool FindRefusedEntry(const std::vector<platform::ZipEntry>& entries, std::string* offending) {
  for (const platform::ZipEntry& entry : entries) {
    if (IsLinkEntry(entry) || !IsContainedRelativePath(entry.name) ||
        HasComponent(entry.name, kStagingFolderName)) {
      *offending = ListedName(entry.name);
      return true;
    }
  }
  return false;
}

}  // namespace vx
