#include "ui/window/links.h"

#include <algorithm>

#include "diagnostics/log.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "records/window.h"
#include "ui/window/placement.h"

namespace vx::ui {
namespace {

enum class Section { kOther, kText, kUrl, kLeft, kTop, kColor, kBgColor };

Section SectionOf(std::string_view header) {
  static constexpr std::pair<std::string_view, Section> kSections[] = {
      {"[Text]", Section::kText}, {"[URL]", Section::kUrl},     {"[Left]", Section::kLeft},
      {"[Top]", Section::kTop},   {"[Color]", Section::kColor}, {"[BGColor]", Section::kBgColor},
  };
  for (const auto& [name, section] : kSections) {
    if (EqualsNoCase(header, name)) return section;
  }
  return Section::kOther;
}

std::vector<std::string_view> Lines(std::string_view contents) {
  std::vector<std::string_view> lines;
  while (!contents.empty()) {
    size_t end = contents.find('\n');
    std::string_view line = contents.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    contents.remove_prefix(end + 1);
  }
  return lines;
}

bool Qualifies(std::string_view colour) {
  return std::count(colour.begin(), colour.end(), ',') >= 2;
}

int Component(std::string_view text) {
  const int value = LeadingInt(text);
  return std::clamp(value, -1, 254) & 0xFF;
}

void Log(bool enabled, const char* line) {
  if (enabled) WriteLog(line, "", true, kWhite);
}

// One pass over the file for one key. The current section carries over from
// the pass before, as the refresh reads the file again for every link.
DynamicLink ReadLink(const std::vector<std::string_view>& lines, const std::string& key,
                     Section* section) {
  std::string values[7];
  for (std::string_view line : lines) {
    if (line.find('[') != std::string_view::npos && line.find(']') != std::string_view::npos) {
      *section = SectionOf(line);
      continue;
    }
    if (*section == Section::kOther || line.find(key) == std::string_view::npos) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    values[static_cast<int>(*section)] = std::string(TrimWhiteSpace(line.substr(equals + 1)));
  }
  DynamicLink link;
  link.text = values[static_cast<int>(Section::kText)];
  link.url = values[static_cast<int>(Section::kUrl)];
  link.left = values[static_cast<int>(Section::kLeft)];
  link.top = values[static_cast<int>(Section::kTop)];
  const std::string& colour = values[static_cast<int>(Section::kColor)];
  const std::string& background = values[static_cast<int>(Section::kBgColor)];
  if (Qualifies(colour)) link.colour = colour;
  if (Qualifies(background)) link.background = background;
  return link;
}

bool Complete(const DynamicLink& link) {
  return !link.text.empty() && !link.url.empty() && !link.left.empty() && !link.top.empty();
}

}  // namespace

std::vector<DynamicLink> ParseDynamicLinks(std::string_view contents, bool log) {
  const std::vector<std::string_view> lines = Lines(contents);
  std::vector<DynamicLink> links;
  Section section = Section::kOther;
  for (int n = 0;; ++n) {
    Log(log, "Processing Links.");
    DynamicLink link = ReadLink(lines, "link" + std::to_string(n), &section);
    if (!Complete(link)) {
      Log(log, "Valid Link Match Not Found.");
      break;
    }
    Log(log, "Adding Valid Link.");
    links.push_back(std::move(link));
  }
  return links;
}

std::optional<std::vector<DynamicLink>> CollectDynamicLinks() {
  if (!g_LinksNeedRefresh.exchange(false)) return std::nullopt;
  WriteLog("Creating New Dynamic Links", "", true, kWhite);
  if (!platform::Files().Exists(kLinkConfigPath)) {
    WriteLog("Couldn't find config file.", "", true, kWhite);
    return std::nullopt;
  }
  std::string contents;
  std::vector<DynamicLink> links;
  if (platform::ReadWholeFile(kLinkConfigPath, &contents)) {
    links = ParseDynamicLinks(contents, true);
  } else {
    // The pass that cannot open the file is the last, and finds nothing.
    WriteLog("Processing Links.", "", true, kWhite);
    WriteLog("Failed to open config file.", "", true, kWhite);
    WriteLog("Valid Link Match Not Found.", "", true, kWhite);
  }
  WriteLog("Updating Visible Links.", "", true, kWhite);
  return links;
}

uint32_t ColourFromText(std::string_view text, std::string_view fallback) {
  if (!Qualifies(text)) text = fallback;
  const size_t first = text.find(',');
  const size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
  const int red = Component(text);
  const int green = first == std::string_view::npos ? 0 : Component(text.substr(first + 1));
  const int blue = second == std::string_view::npos ? 0 : Component(text.substr(second + 1));
  return static_cast<uint32_t>(red) | static_cast<uint32_t>(green) << 8 |
         static_cast<uint32_t>(blue) << 16;
}

bool IsWebAddress(std::string_view url) {
  url = TrimWhiteSpace(url);
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon + 3 >= url.size()) return false;
  const std::string_view scheme = url.substr(0, colon);
  return EqualsNoCase(scheme, "http") || EqualsNoCase(scheme, "https");
}

bool OpenWebAddress(std::string_view url) {
  if (!IsWebAddress(url)) return false;
  return platform::Shell().OpenDocument(TrimWhiteSpace(url));
}

}  // namespace vx::ui
