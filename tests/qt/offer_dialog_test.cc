// The optional content offer: its answer and the never-notify box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "tests/qt/window_fixture.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/look.h"

namespace vx::ui {
namespace {

// Shows the optional content dialog with fixed texts, clicks or types in it as a player would, and
// checks the answer it returns. The clicks are queued before the dialog opens and run inside its
// own event loop, so Ask blocks until one of them closes it. The answer carries two independent
// values, the choice and the state of the never-notify box, and the recording shell shows which
// address was opened.
ContentOffer Offer(const std::string& url = "http://content.example/pack") {
  return {"Vexmoor 2",
          "The new package \"Pack\" is now available for download.",
          "Never notify me about this file again.",
          "Get It Now",
          "Go To Web Page",
          url,
          "No Thanks",
          "File Size: 12 MB",
          "Estimated time to download at 56K: 30 min"};
}

class OfferTest : public testing::WindowTest {
 protected:
  // Runs the dialog; `act` runs once it is up.
  ContentOfferAnswer Ask(const ContentOffer& offer,
                         const std::function<void(COptionalContentDialog&)>& act) {
    COptionalContentDialog dialog(nullptr, offer, DialogFont());
    // A zero timer fires once the event loop runs, which is after Ask has shown the dialog. With
    // the dialog as context the call is dropped if the dialog is gone, and `act` may be held by
    // reference because Ask does not return before then.
    QTimer::singleShot(0, &dialog, [&] { act(dialog); });
    return dialog.Ask();
  }
};

TEST_F(OfferTest, TickedThenWebPageOpensItDeclinesAndSilences) {
  const ContentOfferAnswer answer = Ask(Offer(), [](COptionalContentDialog& d) {
    // Aims at the left edge, halfway down, where the box itself is drawn.
    QTest::mouseClick(d.never_box(), Qt::LeftButton, {}, QPoint(4, d.never_box()->height() / 2));
    QTest::mouseClick(d.web_button(), Qt::LeftButton);
  });
  // Going to the web page gives the same result as declining: the updater has nothing to download.
  EXPECT_EQ(answer.result, 2);
  EXPECT_EQ(answer.never_notify, 1);
  EXPECT_EQ(shell_.opened(), (std::vector<std::string>{"http://content.example/pack"}));
}

TEST_F(OfferTest, TickedAndUntickedBeforeAcceptingIsNotSilenced) {
  const ContentOfferAnswer answer = Ask(Offer(), [](COptionalContentDialog& d) {
    QTest::mouseClick(d.never_box(), Qt::LeftButton, {}, QPoint(4, d.never_box()->height() / 2));
    QTest::mouseClick(d.never_box(), Qt::LeftButton, {}, QPoint(4, d.never_box()->height() / 2));
    QTest::mouseClick(d.accept_button(), Qt::LeftButton);
  });
  EXPECT_EQ(answer.result, 1);
  // The box counts as it stands when the dialog closes, not whether it was ever ticked.
  EXPECT_EQ(answer.never_notify, 0);
}

TEST_F(OfferTest, EnterAcceptsEscapeAndTheCloseBoxDecline) {
  EXPECT_EQ(
      Ask(Offer(), [](COptionalContentDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }).result,
      1);
  EXPECT_EQ(
      Ask(Offer(), [](COptionalContentDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }).result,
      2);
  const ContentOfferAnswer closed = Ask(Offer(), [](COptionalContentDialog& d) {
    QTest::mouseClick(d.never_box(), Qt::LeftButton, {}, QPoint(4, d.never_box()->height() / 2));
    d.close();
  });
  EXPECT_EQ(closed.result, 2);
  // A tick is kept even when the window is closed without pressing a button.
  EXPECT_EQ(closed.never_notify, 1);
}

// A file address must not reach the shell, yet the button still closes the dialog with the usual
// result of 2.
TEST_F(OfferTest, OnlyAWebPageIsOpened) {
  const ContentOfferAnswer answer =
      Ask(Offer("file:///home/user/.ssh/id_rsa"),
          [](COptionalContentDialog& d) { QTest::mouseClick(d.web_button(), Qt::LeftButton); });
  EXPECT_EQ(answer.result, 2);
  EXPECT_TRUE(shell_.opened().empty());
}

TEST_F(OfferTest, TheTextsAreTheOffers) {
  COptionalContentDialog dialog(nullptr, Offer(), DialogFont());
  EXPECT_EQ(dialog.windowTitle(), "Vexmoor 2");
  EXPECT_EQ(dialog.accept_button()->text(), "Get It Now");
  EXPECT_TRUE(dialog.accept_button()->isDefault());
  EXPECT_EQ(dialog.never_box()->text(), "Never notify me about this file again.");
  EXPECT_EQ(dialog.size(), QSize(340, 180));
}

}  // namespace
}  // namespace vx::ui
