// Dialog units, and the optional content offer's template laid out in them.
//
// A template places its controls in dialog units: a quarter of the template
// font's average character width across, an eighth of its height down. Both
// windows convert them with the base units of the templates' 8-point font
// (6 x 13 pixels), so that a dialog has the same size and layout whatever
// font a language puts on its controls.
#pragma once

#include <functional>
#include <string>

#include "records/window.h"
#include "ui/window/layout.h"

namespace vx::ui {

struct DialogRect {
  int x = 0, y = 0, width = 0, height = 0;
};

inline constexpr int kBaseUnitX = 6;
inline constexpr int kBaseUnitY = 13;

// A rectangle of dialog units in pixels (each number truncated).
PixelRect DialogUnitsToPixels(const DialogRect& units);

// The font size of a template in another face: the largest pixel size, from
// `template_pixels` down to 6, whose line (`line_of` a size) is no taller than
// `template_line`, the template font's own. Faces made for Chinese, Japanese
// and Korean have taller lines than the template's at the same size, and
// their texts would not fit the controls the template sized.
int TemplateFontPixels(int template_pixels, int template_line,
                       const std::function<int(int pixels)>& line_of);

// --- the optional content offer (dialog 141) ----------------------------------

enum OfferControl : int {
  kOfferAccept = 1,
  kOfferDecline = 2,
  kOfferWeb = 1018,
  kOfferMessage = 1019,
  kOfferNeverNotify = 1020,
  kOfferSizeLine = 1021,
  kOfferTimeLine = 1022,
};

enum class TemplateKind { kReadOnlyEdit, kLabel, kCheckBox, kDefaultButton, kButton };

struct TemplateItem {
  int id;
  TemplateKind kind;
  DialogRect rect;
};

inline constexpr DialogRect kOfferDialog{0, 0, 227, 111};
inline constexpr TemplateItem kOfferItems[] = {
    {kOfferMessage, TemplateKind::kReadOnlyEdit, {7, 5, 213, 30}},
    {kOfferSizeLine, TemplateKind::kLabel, {7, 45, 213, 11}},
    {kOfferTimeLine, TemplateKind::kLabel, {7, 58, 213, 10}},
    {kOfferNeverNotify, TemplateKind::kCheckBox, {7, 74, 213, 9}},
    {kOfferAccept, TemplateKind::kDefaultButton, {7, 90, 64, 14}},
    {kOfferWeb, TemplateKind::kButton, {79, 89, 69, 15}},
    {kOfferDecline, TemplateKind::kButton, {156, 90, 64, 14}},
};

// The text an offer gives the control `id` of the template (line ends as given).
const std::string& OfferText(const ContentOffer& offer, int id);

}  // namespace vx::ui
