// Which font family shows a language's character set (the Windows numbers:
// 128 Shift-JIS, 129 Hangul, 136 Traditional Chinese, 134 Simplified Chinese,
// 204 Cyrillic, 238 Eastern European, 0 Western).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx::ui {

// The window's own face, "Arial", and where it is missing (a system without
// Microsoft's fonts, Wine) its metric twin.
inline constexpr std::string_view kDialogFaces[] = {"Arial", "Liberation Sans"};
// The point size of the window's dialog font and of its templates.
inline constexpr int kDialogPoints = 8;

// The faces Windows itself has for a character set, best first; empty for the
// sets the window's own face shows.
std::vector<std::string_view> WindowsFacesFor(int charset);

// The family the window uses for a character set among `families` that can
// show it: the first face of `preferred` that is among them, otherwise a sans
// face, of the set's own region where a pan-CJK family has variants ("Noto
// Sans CJK JP" for Shift-JIS). Empty when `families` is empty.
std::string PickCharsetFamily(int charset, const std::vector<std::string>& families,
                              const std::vector<std::string_view>& preferred = {});

}  // namespace vx::ui
