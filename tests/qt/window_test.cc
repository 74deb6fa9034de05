// The main window and its controls on Qt's offscreen platform.
#include "ui/qt/updater_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "content/optional_content.h"
#include "diagnostics/language.h"
#include "diagnostics/log.h"
#include "records/message_text.h"
#include "records/session_flags.h"
#include "tests/qt/window_fixture.h"
#include "ui/qt/dialogs.h"
#include "ui/window/layout.h"
#include "ui/qt/rich_edit.h"

namespace vx::ui {
namespace {

// Drives the real main window on Qt's offscreen platform with synthetic clicks, keys, wheel turns
// and timer ticks, then checks geometry, pixels, log position, settings and opened links. The
// fixture registers the window as the current main window, so WriteLog and other logic reach it as
// they do in the program. Update and close requests only raise counters. Tests with a worker
// thread must keep processing events on the main thread, because a worker's call into the window
// waits until that thread has carried it out.
class QtWindowTest : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    window_qt_ = std::make_unique<CUpdaterDlg>();
    window_qt_->SetActions({[this] { ++updates_; }, [this] { ++closes_; }});
    shown_ = std::make_unique<platform::ScopedService<UpdaterWindow>>(MainWindowSlot(),
                                                                      window_qt_.get());
    g_LinksNeedRefresh = false;  // no link refresh unless a test asks for one
    // A hidden text view lays out nothing: the log counts lines once shown.
    window_qt_->show();
  }
  void TearDown() override {
    // A test's pointer source may refer to its local variables, so it is cleared before anything
    // else is torn down.
    SetPointerSource({});
    // The registration holds a bare pointer to the window and has to go before the window does.
    shown_.reset();
    window_qt_.reset();
    WindowTest::TearDown();
  }
  CUpdaterDlg& window() { return *window_qt_; }
  template <class T>
  T* Control(int id) {
    T* control = FindControl<T>(window_qt_.get(), id);
    EXPECT_NE(control, nullptr) << id;
    return control;
  }
  CCustomRichEdit* log() { return Control<CCustomRichEdit>(kIdLog); }
  void AddLines(int n) {
    for (int i = 0; i < n; ++i) WriteLog("line " + std::to_string(i), "", false, kWhite);
  }
  QRgb PixelOf(QWidget* widget, int x, int y) { return widget->grab().toImage().pixel(x, y); }

  std::unique_ptr<CUpdaterDlg> window_qt_;
  std::unique_ptr<platform::ScopedService<UpdaterWindow>> shown_;
  int updates_ = 0, closes_ = 0;
};

// The places are relative to the parent and fixed, and later tests build on them: the log's height
// decides how many lines show, and the bars' width of 575 and the thumb's height of 84 decide
// their arithmetic.
TEST_F(QtWindowTest, ControlsSitWhereTheTemplateSaysAtTheWindowsFixedSize) {
  EXPECT_EQ(window().size(), QSize(618, 447));
  EXPECT_TRUE(window().windowFlags() & Qt::FramelessWindowHint);
  struct Case {
    int id;
    QRect rect;
  };
  const Case cases[] = {
      {kIdUpdate, {345, 405, 125, 31}},    {kIdCancel, {477, 405, 125, 31}},
      {kIdMinimize, {563, 7, 16, 16}},     {kIdClose, {586, 7, 16, 16}},
      {kIdLog, {22, 275, 555, 117}},       {kIdScrollUp, {582, 273, 16, 16}},
      {kIdScrollDown, {582, 379, 16, 16}}, {kIdThumb, {584, 290, 12, 84}},
      {kIdOverallBar, {22, 261, 575, 3}},  {kIdCurrentBar, {22, 264, 575, 3}},
      {kIdVersion, {20, 416, 300, 15}},    {kIdBackground, {0, 0, 618, 447}},
  };
  for (const Case& c : cases) EXPECT_EQ(Control<QWidget>(c.id)->geometry(), c.rect) << c.id;
}

TEST_F(QtWindowTest, AWorkerCallReturnsOnlyAfterTheLabelShowsItsText) {
  QString seen;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    window().SetStatusText("Your game version is: 1.23 English");
    // Reading the label from the worker is sound only because SetStatusText has returned, by which
    // time the main thread has finished with it.
    seen = Control<QLabel>(kIdStatus)->text();  // the user-interface thread is done with it
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(seen, "Your game version is: 1.23 English");
  EXPECT_EQ(window().windowTitle(), "VXUpdate - Your game version is: 1.23 English");
}

TEST_F(QtWindowTest, TheInterfaceLogsWhileAWorkersLineWaitsForIt) {
  // A worker's line waits for the user-interface thread, which meanwhile logs
  // from inside the logic (as start-up does after it has started a session):
  // neither may wait for the other, and both lines show whole.
  std::atomic<bool> done{false};
  std::thread worker;
  worker = std::thread([&] {
    WriteLog("from the worker", "", false, kGreen);
    done = true;
  });
  // The main thread sleeps without processing events, which gives the worker time to reach its
  // wait. The next line is then logged while that wait is going on.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  WriteLog("from the interface", "", false, kWhite);
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  // The interface's line comes first although the worker started earlier: the worker's line can be
  // shown only once the loop above processes events.
  EXPECT_EQ(log()->toPlainText(), "from the interface\nfrom the worker\n");
}

TEST_F(QtWindowTest, AWorkerWaitsOutAShortSpellOfLogic) {
  QString seen;
  std::atomic<bool> done{false};
  std::thread worker;
  worker = std::thread([&] {
    window().SetStatusLine("after the logic");
    seen = Control<QLabel>(kIdStatus)->text();
    done = true;
  });
  // Stands for logic that keeps the main thread busy. The worker's call must outlast it and still
  // deliver its text, not give up.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(seen, "after the logic");
}

TEST_F(QtWindowTest, ProgressBarsFillAsTheirNumbersSay) {
  auto* bar = Control<CCustomProgressBar>(kIdCurrentBar);
  window().SetCurrentRange(100);
  // Row 1 is the middle of a bar three pixels high, the only row where the fill can show between
  // the frame's top and bottom.
  EXPECT_EQ(PixelOf(bar, 0, 1), QColor(1, 1, 1).rgb());  // only the background
  window().SetCurrentPercent(100);
  EXPECT_EQ(bar->numbers().position, 100);
  EXPECT_EQ(PixelOf(bar, 0, 0), QColor(0x80, 0x80, 0x80).rgb());    // the frame
  EXPECT_EQ(PixelOf(bar, 300, 1), QColor(255, 255, 255).rgb());     // the fill
  EXPECT_EQ(PixelOf(bar, 574, 1), QColor(0x80, 0x80, 0x80).rgb());  // the frame's far end
  // Half of 575 is 287.5, cut down to 287 pixels: columns 0 to 286 belong to the bar, with the
  // frame's end at 286, and the background starts at 287.
  window().SetCurrentPercent(50);
  EXPECT_EQ(PixelOf(bar, 286, 1), QColor(0x80, 0x80, 0x80).rgb());
  EXPECT_EQ(PixelOf(bar, 287, 1), QColor(1, 1, 1).rgb());
}

TEST_F(QtWindowTest, HoldingAScrollButtonRepeatsFromTheSecondTick) {
  auto* down = Control<CColorButton>(kIdScrollDown);
  int clicks = 0;
  down->OnClick([&](int id) {
    EXPECT_EQ(id, kIdScrollDown);
    ++clicks;
  });
  QTest::mousePress(down, Qt::LeftButton, {}, QPoint(8, 8));
  // The ticks are delivered by hand, so the count does not depend on real time. The first of the
  // five sends no click.
  for (int tick = 0; tick < 5; ++tick) down->TimerTick(CColorButton::Timer::kRepeat);
  QTest::mouseRelease(down, Qt::LeftButton, {}, QPoint(8, 8));
  down->TimerTick(CColorButton::Timer::kRepeat);  // released: no more
  QCoreApplication::processEvents();
  EXPECT_EQ(clicks, 5);  // four repeats and the click on release
}

TEST_F(QtWindowTest, HoverEndsAtTheNextPollAfterThePointerLeft) {
  auto* cancel = Control<CColorButton>(kIdCancel);
  QPoint pointer = cancel->mapToGlobal(QPoint(10, 10));
  // The button asks this source where the pointer is, so the test can move it by changing a
  // variable.
  SetPointerSource([&] { return pointer; });
  QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), cancel->mapToGlobal(QPointF(10, 10)),
                   Qt::NoButton, {}, {});
  QApplication::sendEvent(cancel, &move);
  EXPECT_TRUE(cancel->Hovered());
  cancel->TimerTick(CColorButton::Timer::kHover);
  EXPECT_TRUE(cancel->Hovered());
  // The button is 125 pixels wide, so 200 is well past its right edge. No leave event is sent; the
  // poll alone has to notice.
  pointer = cancel->mapToGlobal(QPoint(200, 10));
  cancel->TimerTick(CColorButton::Timer::kHover);
  EXPECT_FALSE(cancel->Hovered());
}

TEST_F(QtWindowTest, TheTopBandMovesTheWindow) {
  // Row 30 is the first below the drag band and row 29 the last inside it.
  QTest::mousePress(&window(), Qt::LeftButton, {}, QPoint(200, 30));
  QTest::mouseRelease(&window(), Qt::LeftButton, {}, QPoint(200, 30));
  EXPECT_EQ(window().moves_started(), 0);
  QTest::mousePress(&window(), Qt::LeftButton, {}, QPoint(200, 29));
  QTest::mouseRelease(&window(), Qt::LeftButton, {}, QPoint(200, 29));
  EXPECT_EQ(window().moves_started(), 1);
}

TEST_F(QtWindowTest, AStoredPlaceOutsideTheScreenCentresTheWindow) {
  // A place far off the screen, as a monitor since removed could leave behind. The stored size is
  // ignored as well, because the window has one fixed size.
  SetSetting("Window Position", "5000,5000");
  SetSetting("Window Size", "100,100");
  window().RestoreWindowPlacement();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Centring takes half of the space left over: on a screen 1024 wide, (1024 - 618) / 2 puts the
  // left edge at 203.
  EXPECT_EQ(window().pos(), QPoint(screen.left() + (screen.width() - 618) / 2,
                                   screen.top() + (screen.height() - 447) / 2));
  EXPECT_EQ(window().size(), QSize(618, 447));

  SetSetting("Window Position", "10,20");
  window().RestoreWindowPlacement();
  EXPECT_EQ(window().pos(), QPoint(10, 20));
  window().move(30, 40);
  window().SaveWindowPlacement();
  EXPECT_EQ(Setting("Window Position"), "30,40");
  EXPECT_EQ(Setting("Window Size"), "618,447");
}

TEST_F(QtWindowTest, TheLogKeepsItsLastLineInViewAndTheThumbFollows) {
  AddLines(20);
  // 20 lines and the empty one after the last line end: 21, the last 9 in view.
  EXPECT_EQ(log()->LineCount(), 21);
  EXPECT_EQ(log()->FirstVisibleLine(), 12);
  auto* thumb = Control<CScrollBarThumb>(kIdThumb);
  EXPECT_EQ(thumb->line_count, 21u);
  EXPECT_EQ(thumb->centre_line, 16u);
  // Scrolling down at the end stays there; up moves one line.
  auto* down = Control<CColorButton>(kIdScrollDown);
  QTest::mouseClick(down, Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_EQ(log()->FirstVisibleLine(), 12);
  QTest::mouseClick(Control<CColorButton>(kIdScrollUp), Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_EQ(log()->FirstVisibleLine(), 11);
  EXPECT_EQ(thumb->centre_line, 15u);
}

TEST_F(QtWindowTest, TheWheelOverTheBackgroundScrollsThreeLinesANotch) {
  AddLines(30);
  const int end = log()->FirstVisibleLine();
  // Qt reports 120 for one notch of the wheel. The event goes to the window at a point over the
  // background, not to the log, and the window has to pass the scrolling on.
  QWheelEvent up(QPointF(300, 100), window().mapToGlobal(QPointF(300, 100)), {}, {0, 120},
                 Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&window(), &up);
  EXPECT_EQ(log()->FirstVisibleLine(), end - 3);
  QWheelEvent down(QPointF(300, 100), window().mapToGlobal(QPointF(300, 100)), {}, {0, -240},
                   Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&window(), &down);
  EXPECT_EQ(log()->FirstVisibleLine(), end);  // six down, held at the end
}

TEST_F(QtWindowTest, DraggingTheThumbScrollsTheLog) {
  AddLines(99);  // 100 lines
  auto* thumb = Control<CScrollBarThumb>(kIdThumb);
  QTest::mousePress(thumb, Qt::LeftButton, {}, QPoint(6, 50));
  // 100 lines less the 9 in view.
  EXPECT_EQ(log()->FirstVisibleLine(), 91);  // a press alone scrolls nothing
  QTest::mouseMove(thumb, QPoint(6, 42));
  // Line 50 under the pointer becomes the visible centre.
  EXPECT_EQ(log()->FirstVisibleLine(), 46);
  EXPECT_EQ(thumb->centre_line, 50u);
  QTest::mouseRelease(thumb, Qt::LeftButton, {}, QPoint(6, 42));
  EXPECT_FALSE(thumb->Dragging());
}

TEST_F(QtWindowTest, CopyAllCopiesTheWholeLog) {
  AddLines(12);
  log()->CopyAll();
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied.startsWith("line 0\nline 1\n"));
  EXPECT_TRUE(copied.contains("line 11"));
  // The selection stays after copying, so the player sees what was taken.
  EXPECT_TRUE(log()->textCursor().hasSelection());
}

TEST_F(QtWindowTest, EnterIsIgnoredAndEscapeCloses) {
  QTest::keyClick(&window(), Qt::Key_Return);
  QTest::keyClick(&window(), Qt::Key_Enter);
  EXPECT_EQ(closes_, 0);
  QTest::keyClick(&window(), Qt::Key_Escape);
  EXPECT_EQ(closes_, 1);
  QTest::mouseClick(Control<QWidget>(kIdClose), Qt::LeftButton, {}, QPoint(8, 8));
  QTest::mouseClick(Control<QWidget>(kIdCancel), Qt::LeftButton, {}, QPoint(8, 8));
  // The close box and Cancel run the same action as Escape, which makes one and two more.
  EXPECT_EQ(closes_, 3);
  window().SetUpdateButton(true, true);
  QTest::mouseClick(Control<QWidget>(kIdUpdate), Qt::LeftButton, {}, QPoint(8, 8));
  // A count of exactly one also shows that the Enter keys above started no update.
  EXPECT_EQ(updates_, 1);
}

TEST_F(QtWindowTest, TheOptionsMenuOpensOnlyInItsBand) {
  int menus = 0;
  // The hook stands in for the popup menu, which would otherwise wait for a choice. Returning 0
  // chooses nothing.
  window().choose_menu_command = [&](const OptionsMenu&) {
    ++menus;
    return 0;
  };
  window().OpenOptionsMenu(QPoint(300, 20), QPoint());
  EXPECT_EQ(menus, 0);
  window().OpenOptionsMenu(QPoint(300, 25), QPoint());
  EXPECT_EQ(menus, 1);
  // A context menu asked for by the keyboard is ignored, even at a height where the mouse would
  // open it.
  QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(300, 100),
                             window().mapToGlobal(QPoint(300, 100)));
  QApplication::sendEvent(&window(), &keyboard);
  EXPECT_EQ(menus, 1);
}

// The right button opens the menu when it is released, over the picture;
// pressing it opens nothing yet.
TEST_F(QtWindowTest, TheOptionsMenuOpensOnTheRightButtonsRelease) {
  int menus = 0;
  window().choose_menu_command = [&](const OptionsMenu&) {
    ++menus;
    return 0;
  };
  // The picture covers the window from its corner, so its coordinates are the window's as well.
  QWidget* picture = Control<QWidget>(kIdBackground);
  QTest::mousePress(picture, Qt::RightButton, {}, QPoint(300, 100));
  // The window system's request for a context menu, which X11 sends with the press.
  QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(300, 100),
                            window().mapToGlobal(QPoint(300, 100)));
  // The request arrives while the button is still down and must not open the menu, or press and
  // release together would open it twice.
  QApplication::sendEvent(picture, &request);
  EXPECT_EQ(menus, 0);
  QTest::mouseRelease(picture, Qt::RightButton, {}, QPoint(300, 100));
  EXPECT_EQ(menus, 1);
  QTest::mouseClick(picture, Qt::RightButton, {}, QPoint(300, 20));  // the drag band
  EXPECT_EQ(menus, 1);
}

TEST_F(QtWindowTest, ASkinCoversTheWindowAndABadOneLeavesTheBuiltInBackground) {
  PutSkin("green.bmp", 618, 447, QColor(0, 128, 0));
  Put("utils/vxupdateskins/text.bmp", "not a picture");
  // A skin's command is kCmdFirstSkin plus its index in the menu's list. The index is looked up by
  // name because the other file in the folder may be listed too and shift it.
  window().choose_menu_command = [](const OptionsMenu& menu) {
    for (size_t i = 0; i < menu.skin_files.size(); ++i) {
      if (menu.skin_files[i] == "green.bmp") return kCmdFirstSkin + static_cast<int>(i);
    }
    return 0;
  };
  // One call opens the menu, loads the chosen skin and stores its name in the settings.
  window().OpenOptionsMenu(QPoint(300, 100), QPoint());
  EXPECT_TRUE(window().HasSkin());
  EXPECT_FALSE(window().BuiltInShown());
  EXPECT_EQ(PixelOf(&window(), 300, 100), QColor(0, 128, 0).rgb());
  EXPECT_EQ(Setting("Skin"), "green.bmp");

  // A file that cannot be read as a picture also drops the skin that was showing, so the built-in
  // background returns instead of a stale picture.
  EXPECT_FALSE(window().LoadSkinBitmap("utils\\vxupdateskins\\text.bmp"));
  EXPECT_FALSE(window().HasSkin());
}

TEST_F(QtWindowTest, LinkLabelsComeFromTheConfigurationFile) {
  // Each section holds one property and the linkN keys tie them together. Only link1 has a
  // background colour, and its address is a local file.
  Put("utils/updaterconfig.txt",
      "[Text]\nlink0=Support\nlink1=Forum\n[URL]\nlink0=http://support.example/\n"
      "link1=file:///etc/passwd\n[Left]\nlink0=400\nlink1=500\n[Top]\nlink0=10\nlink1=12\n"
      "[BGColor]\nlink1=0,0,0\n");
  // RefreshDynamicLinks does nothing unless this flag is set, and the fixture cleared it.
  g_LinksNeedRefresh = true;
  window().RefreshDynamicLinks();
  ASSERT_EQ(window().links().size(), 2u);
  CColorStatic* support = window().links()[0];
  EXPECT_EQ(support->text(), "Support");
  EXPECT_EQ(support->pos(), QPoint(400, 10));
  // The label is exactly as large as its text, so clicks beside the words miss it.
  EXPECT_EQ(support->size(), QFontMetrics(support->font()).size(0, "Support"));
  EXPECT_TRUE(support->font().underline());
  EXPECT_EQ(support->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_FALSE(support->autoFillBackground());  // transparent
  EXPECT_TRUE(window().links()[1]->autoFillBackground());
  QTest::mouseClick(support, Qt::LeftButton, {}, QPoint(2, 2));
  QTest::mouseClick(window().links()[1], Qt::LeftButton, {}, QPoint(2, 2));
  // Both labels were clicked, but only the web address reached the shell.
  EXPECT_EQ(shell_.opened(), (std::vector<std::string>{"http://support.example/"}));

  // Nothing happens until the flag is set again; then the labels are replaced.
  Put("utils/updaterconfig.txt",
      "[Text]\nlink0=News\n[URL]\nlink0=http://n/\n[Left]\nlink0=1\n[Top]\nlink0=1\n");
  window().RefreshDynamicLinks();
  EXPECT_EQ(window().links().size(), 2u);
  g_LinksNeedRefresh = true;
  window().RefreshDynamicLinks();
  ASSERT_EQ(window().links().size(), 1u);
  EXPECT_EQ(window().links()[0]->text(), "News");
}

TEST_F(QtWindowTest, JapaneseGetsAFontThatShowsIt) {
  // The face name is unreadable here, so the charset has to lead to a font that can draw the text.
  // The checks below need a font with "JP" in its family name on the machine.
  ASSERT_TRUE(window().CreateLanguageFont({20, 400, 128, "MS ????"}));
  window().UseLanguageFont();
  window().SetLogCharset(128);
  window().SetUpdateCaption(kJapaneseUpdate);
  auto* update = Control<CColorButton>(kIdUpdate);
  EXPECT_TRUE(QFontInfo(update->font()).family().contains("JP"))
      << QFontInfo(update->font()).family().toStdString();
  // A matching family name does not prove that the character can be drawn, so the first one of the
  // caption is looked up in the font.
  EXPECT_TRUE(QFontMetrics(update->font()).inFont(QString::fromUtf8(kJapaneseUpdate).at(0)));
  // The picture shows the caption: white pixels where the strip has none.
  const QImage with = update->grab().toImage();
  // Clearing the caption changes nothing else about the button, so a difference between the two
  // pictures comes from the drawn text.
  window().SetUpdateCaption("");
  const QImage without = update->grab().toImage();
  EXPECT_NE(with, without);
  EXPECT_FALSE(window().CreateLanguageFont({20, 400, 77, "none"}));
}

// The Japanese offer keeps the template's 8-point size in the language's
// face: every button shows its whole text, and the two lines of the message
// need no scroll bar.
TEST_F(QtWindowTest, TheJapaneseOfferFitsItsTemplate) {
  SelectLanguage(131);
  // The offer's texts are taken from the selected language, so the test stops here if the switch
  // did not take effect.
  ASSERT_EQ(g_install.LanguageOffset, 1400);
  OptionalContentEntry entry;
  entry.package_name = "The Ruins of Tharn";
  entry.size_text = "12 MB";
  entry.time_text = "35 minutes";
  const ContentOffer offer = BuildContentOffer(entry);
  ASSERT_EQ(offer.accept_text, "今すぐダウンロード");
  bool looked = false;
  // Queued before the offer opens, this runs inside the dialog's own loop and finds it as the
  // active modal widget.
  QTimer::singleShot(0, &window(), [&] {
    auto* dialog = dynamic_cast<COptionalContentDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    looked = true;
    for (QPushButton* button :
         {dialog->accept_button(), dialog->web_button(), dialog->decline_button()}) {
      QStyleOptionButton option;
      option.initFrom(button);
      // The room for text is what the style leaves inside the button's border, which is less than
      // the button's width.
      const QRect room =
          button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
      EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), room.width())
          << button->text().toStdString();
      EXPECT_TRUE(QFontInfo(button->font()).family().contains("JP"));
    }
    const auto* message = dialog->findChild<QPlainTextEdit*>();
    ASSERT_NE(message, nullptr);
    // A scroll bar whose maximum is 0 has nowhere to go, so the whole message fits.
    EXPECT_EQ(message->verticalScrollBar()->maximum(), 0);
    // Ends the modal loop; the 2 given here is the result that OfferOptionalContent returns below.
    dialog->done(2);
  });
  EXPECT_EQ(window().OfferOptionalContent(offer).result, 2);
  // Shows that the checks in the timer really ran, since a fatal assertion there leaves only the
  // lambda and not the test.
  EXPECT_TRUE(looked);
}

TEST_F(QtWindowTest, MessageBoxButtonsSpeakTheCataloguesLanguage) {
  // The language is set before the box is built, and a new box is built after each switch, so each
  // takes its captions from the language then in force.
  UseButtonLanguage(400);
  QMessageBox german(QMessageBox::Question, "t", "x", QMessageBox::Yes | QMessageBox::No);
  // The ampersand marks the shortcut key and is not part of the visible word.
  EXPECT_EQ(german.button(QMessageBox::No)->text().remove('&'), "Nein");
  // Going back to 0 has to bring the English captions back, so German must not stick once it has
  // been used.
  UseButtonLanguage(0);
  QMessageBox english(QMessageBox::Question, "t", "x", QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(english.button(QMessageBox::No)->text().remove('&'), "No");
}

}  // namespace
}  // namespace vx::ui
