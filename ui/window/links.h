// The publisher's link labels: "utils\updaterconfig.txt" lists them, and the
// main window shows one clickable label per link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::ui {

inline constexpr char kLinkConfigPath[] = "utils/updaterconfig.txt";
inline constexpr char kDefaultLinkColour[] = "255,255,255";
inline constexpr char kDefaultLinkBackground[] = "-1,-1,-1";

// One link as the file gives it; the colours are texts "red,green,blue".
struct DynamicLink {
  std::string text, url, left, top;
  std::string colour = kDefaultLinkColour;
  std::string background = kDefaultLinkBackground;
};

// The links of a configuration file's text, link0 first, up to the first one
// that lacks its text, address, left or top. `log` tells whether each pass
// is written to the log, as the refresh does.
std::vector<DynamicLink> ParseDynamicLinks(std::string_view contents, bool log);

// When the links need refreshing (g_LinksNeedRefresh, which this clears): the
// links of the configuration file, logged as the refresh goes. Nothing when
// the flag was clear or the file does not exist.
std::optional<std::vector<DynamicLink>> CollectDynamicLinks();

// A colour text as a 0x00BBGGRR value: the numbers at its start and after its
// first and second comma, each held within -1..254 (-1 stored as 255), so
// only "-1,-1,-1" gives 0xFFFFFF, the transparent background. A text with
// fewer than two commas gives `fallback`'s colour.
uint32_t ColourFromText(std::string_view text, std::string_view fallback);

// True for an http or https address, the only kind a link or an offer opens.
bool IsWebAddress(std::string_view url);
// Opens a web address in the user's browser; anything else is left alone.
bool OpenWebAddress(std::string_view url);

}  // namespace vx::ui
