#include "ui/window/dialog_units.h"

namespace vx::ui {

PixelRect DialogUnitsToPixels(const DialogRect& units) {
  return {units.x * kBaseUnitX / 4, units.y * kBaseUnitY / 8, units.width * kBaseUnitX / 4,
          units.height * kBaseUnitY / 8};
}

int TemplateFontPixels(int template_pixels, int template_line,
                       const std::function<int(int pixels)>& line_of) {
  int size = template_pixels;
  while (size > 6 && line_of(size) > template_line) --size;
  return size;
}

const std::string& OfferText(const ContentOffer& offer, int id) {
  switch (id) {
    case kOfferAccept:
      return offer.accept_text;
    case kOfferDecline:
      return offer.decline_text;
    case kOfferWeb:
      return offer.web_text;
    case kOfferMessage:
      return offer.message;
    case kOfferNeverNotify:
      return offer.never_notify_text;
    case kOfferSizeLine:
      return offer.size_line;
    case kOfferTimeLine:
      return offer.time_line;
    default:
      return offer.title;
  }
}

}  // namespace vx::ui
