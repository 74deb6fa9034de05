// The rules both windows follow for their dialogs and fonts: dialog units,
// the template font's size in another face, the family of a character set,
// and the message box's buttons.
#include <gtest/gtest.h>

#include "ui/window/dialog_units.h"
#include "ui/window/fonts.h"
#include "ui/window/message_box.h"

namespace vx::ui {
namespace {

TEST(DialogUnitsTest, TheOfferTemplateInPixels) {
  const PixelRect dialog = DialogUnitsToPixels(kOfferDialog);
  EXPECT_EQ(dialog.width, 340);
  EXPECT_EQ(dialog.height, 180);
  struct Case {
    int id;
    PixelRect rect;
  };
  const Case cases[] = {
      {kOfferMessage, {10, 8, 319, 48}},   {kOfferSizeLine, {10, 73, 319, 17}},
      {kOfferTimeLine, {10, 94, 319, 16}}, {kOfferNeverNotify, {10, 120, 319, 14}},
      {kOfferAccept, {10, 146, 96, 22}},   {kOfferWeb, {118, 144, 103, 24}},
      {kOfferDecline, {234, 146, 96, 22}},
  };
  ASSERT_EQ(std::size(kOfferItems), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(kOfferItems[i].id, cases[i].id);
    const PixelRect r = DialogUnitsToPixels(kOfferItems[i].rect);
    EXPECT_EQ(r.left, cases[i].rect.left) << cases[i].id;
    EXPECT_EQ(r.top, cases[i].rect.top) << cases[i].id;
    EXPECT_EQ(r.width, cases[i].rect.width) << cases[i].id;
    EXPECT_EQ(r.height, cases[i].rect.height) << cases[i].id;
  }
  // The default button is the accept button, and only it.
  for (const TemplateItem& item : kOfferItems) {
    EXPECT_EQ(item.kind == TemplateKind::kDefaultButton, item.id == kOfferAccept) << item.id;
  }
}

TEST(DialogUnitsTest, EveryControlShowsItsOwnTextOfTheOffer) {
  const ContentOffer offer{"title", "message", "never", "accept", "web",
                           "url",   "decline", "size",  "time"};
  EXPECT_EQ(OfferText(offer, kOfferAccept), "accept");
  EXPECT_EQ(OfferText(offer, kOfferDecline), "decline");
  EXPECT_EQ(OfferText(offer, kOfferWeb), "web");
  EXPECT_EQ(OfferText(offer, kOfferMessage), "message");
  EXPECT_EQ(OfferText(offer, kOfferNeverNotify), "never");
  EXPECT_EQ(OfferText(offer, kOfferSizeLine), "size");
  EXPECT_EQ(OfferText(offer, kOfferTimeLine), "time");
}

TEST(TemplateFontTest, ATallerFaceShrinksUntilItsLineFits) {
  // A face whose line is 1.45 times its size, against a 13-pixel template line.
  auto cjk = [](int size) { return size * 145 / 100; };
  EXPECT_EQ(TemplateFontPixels(11, 13, cjk), 9);  // 13 at 9 pixels, 14 at 10
  // A face as tall as the template's keeps the template's size.
  EXPECT_EQ(TemplateFontPixels(11, 13, [](int) { return 13; }), 11);
  // It never goes below 6 pixels, however tall the face.
  EXPECT_EQ(TemplateFontPixels(11, 13, [](int) { return 100; }), 6);
}

TEST(CharsetFamilyTest, WindowsFacesFirstThenARegionalSansFace) {
  const std::vector<std::string> japanese = {"Noto Serif CJK JP", "Noto Sans Mono CJK JP",
                                             "Noto Sans CJK KR", "Noto Sans CJK JP"};
  EXPECT_EQ(PickCharsetFamily(128, japanese), "Noto Sans CJK JP");
  EXPECT_EQ(PickCharsetFamily(129, japanese), "Noto Sans CJK KR");
  std::vector<std::string> with_windows_face = japanese;
  with_windows_face.push_back("ms ui gothic");
  EXPECT_EQ(PickCharsetFamily(128, with_windows_face, WindowsFacesFor(128)), "ms ui gothic");
  EXPECT_EQ(PickCharsetFamily(128, {}, WindowsFacesFor(128)), "");
  EXPECT_EQ(PickCharsetFamily(204, {"DejaVu Serif", "DejaVu Sans"}), "DejaVu Sans");
  EXPECT_EQ(PickCharsetFamily(0, {"Liberation Sans", "DejaVu Sans"},
                              {std::begin(kDialogFaces), std::end(kDialogFaces)}),
            "Liberation Sans");
}

TEST(MessageBoxTest, ButtonsInOrderInTheCataloguesLanguage) {
  auto texts = [](MessageBoxButtons buttons, int offset) {
    std::vector<std::string> shown;
    for (const BoxButton& button : BoxButtonsOf(buttons, offset)) shown.push_back(button.text);
    return shown;
  };
  EXPECT_EQ(texts(MessageBoxButtons::kYesNoCancel, 0),
            (std::vector<std::string>{"Yes", "No", "Cancel"}));
  EXPECT_EQ(texts(MessageBoxButtons::kYesNo, 400), (std::vector<std::string>{"Ja", "Nein"}));
  EXPECT_EQ(texts(MessageBoxButtons::kRetryCancel, 1400),
            (std::vector<std::string>{"再試行", "キャンセル"}));
  // An offset without words of its own speaks English.
  EXPECT_EQ(texts(MessageBoxButtons::kOkCancel, 123), (std::vector<std::string>{"OK", "Cancel"}));
  EXPECT_EQ(BoxButtonsOf(MessageBoxButtons::kRetryCancel, 0)[0].result, MessageBoxResult::kRetry);

  EXPECT_EQ(EscapeAnswer(MessageBoxButtons::kOk), MessageBoxResult::kOk);
  EXPECT_EQ(EscapeAnswer(MessageBoxButtons::kOkCancel), MessageBoxResult::kCancel);
  EXPECT_EQ(EscapeAnswer(MessageBoxButtons::kYesNo), MessageBoxResult::kNo);
  EXPECT_EQ(EscapeAnswer(MessageBoxButtons::kYesNoCancel), MessageBoxResult::kCancel);
  EXPECT_EQ(EscapeAnswer(MessageBoxButtons::kRetryCancel), MessageBoxResult::kCancel);
}

}  // namespace
}  // namespace vx::ui
