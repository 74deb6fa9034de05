/*
 * Reads version numbers from executables' version blocks and compares version texts. The file
 * readers leave their output untouched on failure, so the functions that combine them start from
 * empty strings and take a still empty string as the sign of failure. The comparisons work on
 * texts alone, except that the release line test also consults the installation record for a beta
 * client.
 */
#include "metadata/versions.h"

#include <cstdint>
#include <cstdio>

#include "platform/version_resource.h"
#include "records/installation_context.h"

namespace vx {
namespace {

constexpr size_t kMaxFileName = 259;  // the names are copied into a 260-character buffer

bool FixedVersion(std::string_view file, platform::FixedFileVersion* fixed) {
  if (file.size() > kMaxFileName) return false;
  return platform::Versions().QueryFixedVersion(file, fixed);
}

// A string of the first translation's string table.
bool VersionString(std::string_view file, const char* name, std::string* value) {
  if (file.size() > kMaxFileName) return false;
  uint16_t language = 0, code_page = 0;
  if (!platform::Versions().QueryTranslation(file, &language, &code_page)) return false;
  char path[64];
  // Language 0x0409 and code page 0x04B0 give "\StringFileInfo\040904B0\FileVersion"; the
  // four-digit padding is needed because string tables are named by exactly eight hexadecimal
  // digits.
  std::snprintf(path, sizeof path, "\\StringFileInfo\\%04X%04X\\%s", language, code_page, name);
  return platform::Versions().QueryString(file, path, value);
}

}  // namespace

std::string GameExecutable() { return g_install.ServerInstall ? "vxm2server.exe" : "vxm2main.exe"; }

void GetShortFileVersion(std::string_view file, std::string* version) {
  platform::FixedFileVersion fixed;
  if (!FixedVersion(file, &fixed)) return;
  char text[48];
  // The third part follows the second without a dot, and the fourth is dropped.
  std::snprintf(text, sizeof text, "%d.%d%d", static_cast<int>(fixed.file_version_ms >> 16),
                static_cast<int>(fixed.file_version_ms & 0xFFFF),
                static_cast<int>(fixed.file_version_ls >> 16));
  *version = text;
}

void GetFullFileVersion(std::string_view file, std::string* version) {
  platform::FixedFileVersion fixed;
  if (!FixedVersion(file, &fixed)) return;
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(fixed.file_version_ms >> 16),
                static_cast<int>(fixed.file_version_ms & 0xFFFF),
                static_cast<int>(fixed.file_version_ls >> 16),
                static_cast<int>(fixed.file_version_ls & 0xFFFF));
  *version = text;
}

void GetFileVersionString(std::string_view file, std::string* value) {
  std::string text;
  if (!VersionString(file, "FileVersion", &text)) return;
  // "01.03" loses its zero and gives "1.03". Otherwise a text of five or more characters keeps its
  // first two and last two, so "1.0.03" also gives "1.03"; a shorter one such as "1.03" stays as
  // it is.
  if (!text.empty() && text[0] == '0') {
    text.erase(0, 1);
  } else if (text.size() >= 5) {
    text = text.substr(0, 2) + text.substr(text.size() - 2);
  }
  *value = text;
}

void GetPrivateBuild(std::string_view file, std::string* value) {
  std::string text;
  if (!VersionString(file, "PrivateBuild", &text)) return;
  if (!text.empty() && text[0] == '0') text.erase(0, 1);
  *value = text;
}

bool GetGameVersion(std::string* version) {
  std::string executable = GameExecutable();
  std::string release, build;
  GetFileVersionString(executable, &release);
  GetPrivateBuild(executable, &build);
  if (release.empty() || build.empty()) return false;
  // A comma-separated FileVersion such as "1, 0, 0, 0" is shortened to "1, 0", which is no release
  // number, so the release is chosen by the build instead.
  if (release.find(',') != std::string::npos) release = build == "788" ? "1.00" : "1.01";
  *version = release + "." + build;
  return true;
}

bool GetToolsetVersion(std::string* version) {
  // Unlike GetGameVersion, this changes the output even on failure: it is empty without a build,
  // and holds the build alone when the library's version is missing.
  version->clear();
  std::string build;
  GetPrivateBuild("vxm2main.exe", &build);
  if (build.empty()) return false;
  *version = build;
  std::string full;
  GetFullFileVersion("VXM2Toolset.dll", &full);
  if (full.empty()) return false;
  *version += " " + full;
  return true;
}

// This is text order, not number order: "1.10" sorts before "1.9".
bool IsOlderText(std::string_view a, std::string_view b) { return a.compare(b) < 0; }

std::string RemoveDots(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '.') out.push_back(c);
  }
  return out;
}

// The number of digits matters once the dots are gone: "1.03" becomes 103 and "1.1" becomes 11, so
// "1.1" counts as older.
bool IsOlderNumber(std::string_view a, std::string_view b) {
  // Leading decimal digits as a signed 32-bit number, saturating at the limits
  // as the platform's conversion does; no digits gives 0.
  auto number = [](const std::string& text) {
    int64_t value = 0;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value = value * 10 + (text[i] - '0');
      // Stopping at the first value past the limit keeps the 64-bit number from overflowing on
      // long digit runs; the clamps below then give the limit.
      if (value > INT32_MAX) break;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
  };
  return number(RemoveDots(a)) < number(RemoveDots(b));
}

// Expects dot-free texts: a dot in `b` gives 0, as does any length other than four. The first two
// characters are the release line, so "1031" against "1102" differs at the second one and gives 2.
int CompareReleaseLine(std::string_view a, std::string_view b) {
  if (!b.empty() && b.find('.') != std::string_view::npos) return 0;
  if (a.size() == 4 && b.size() == 4) {
    // For a beta client all four-character versions count as one line.
    if (g_install.BetaClient) return 0;
    for (size_t i = 0; i < 2; ++i) {
      signed char x = static_cast<signed char>(a[i]);
      signed char y = static_cast<signed char>(b[i]);
      if (y < x) return 1;
      if (y > x) return 2;
    }
    return 0;
  }
  return 0;
}

}  // namespace vx
