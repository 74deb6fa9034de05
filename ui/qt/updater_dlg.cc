/*
 * Builds the main window, runs its event loop and carries out the session's window calls. Most
 * operations wrap their work in a task for ui_.Run, which executes it on the user-interface thread
 * while the caller waits. RunModal runs the start-up first, then shows the window and loops until
 * EndWindow sets ended_ and quits the loop. Clicks and keys reach the bound actions through
 * OnCommand and RequestClose. The log view owns the scroll position; SyncThumbNow and
 * KeyboardCheck copy it to the thumb. The skin functions and private helpers touch widgets
 * directly and belong on the user-interface thread.
 */
#include "ui/qt/updater_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWheelEvent>
#include <QWindow>
#include <string>

#include "diagnostics/log.h"
#include "platform/files.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/look.h"
#include "ui/window/layout.h"
#include "ui/window/links.h"
#include "ui/window/placement.h"

namespace vx::ui {
namespace {

QRect ToQRect(const PixelRect& r) { return QRect(r.left, r.top, r.width, r.height); }

QRect Place(int id) { return ToQRect(ControlRect(id)); }

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// QRect::right() and bottom() name the last pixel inside, while a ScreenArea ends one past it: a
// screen 1920 wide at 0 has right() 1919 and becomes 0 to 1920.
ScreenArea ToArea(const QRect& r) { return {r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }

}  // namespace

CUpdaterDlg::CUpdaterDlg()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint),
      ui_(
          [this](std::function<void()> task) {
            // Queued, so the task runs from the event loop and not on the calling thread. The
            // second function tells ui_ whether the caller is already on the window's thread. Both
            // may use `this` here because the QWidget base is constructed before ui_.
            return QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
          },
          [this] { return QThread::currentThread() == thread(); }) {
  setFixedSize(kWindowWidth, kWindowHeight);
  setFont(DialogFont());
  setWindowTitle(QStringLiteral("VXUpdate"));
  QIcon icon;
  icon.addPixmap(Artwork("icon128.png"));
  icon.addPixmap(Artwork("icon128_16.png"));
  setWindowIcon(icon);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  CreateControls();
  // Installed on the application, because the filter must see the events of the child controls
  // too. It comes after CreateControls since KeyboardCheck uses log_ and thumb_.
  qApp->installEventFilter(this);
}

CUpdaterDlg::~CUpdaterDlg() {
  // Closed while the controls still exist: the QWidget base deletes them only after this body, and
  // a task run later would touch them.
  ui_.Close();
  qApp->removeEventFilter(this);
}

void CUpdaterDlg::CreateControls() {
  background_ = new QLabel(this);
  SetControlId(background_, kIdBackground);
  background_->setGeometry(Place(kIdBackground));
  background_->setPixmap(Artwork("bitmap129.png"));
  // Puts the picture at the bottom of the child stack, so that the other controls are drawn over
  // it.
  background_->lower();

  // Every child keeps its own font: a language font given to the window later
  // reaches only the link labels and the two big buttons.
  log_ = new CCustomRichEdit(this, kIdLog, Place(kIdLog));
  log_->OnScrolled([this] { SyncThumbNow(); });

  status_ = new CColorStatic(this, kIdStatus, Place(kIdStatus));
  version_ = new CColorStatic(this, kIdVersion, Place(kIdVersion));
  for (CColorStatic* line : {status_, version_}) {
    line->setFont(DialogFont());
    line->SetTextColour(kWhite);
    line->SetBackgroundColour(kTransparent);
  }

  overall_ = new CCustomProgressBar(this, kIdOverallBar, Place(kIdOverallBar), kWhite, kNearBlack,
                                    kMidGray);
  current_ = new CCustomProgressBar(this, kIdCurrentBar, Place(kIdCurrentBar), kWhite, kNearBlack,
                                    kMidGray);

  // The four strip buttons share one click path: the button passes its id to OnCommand, which
  // picks the action. The last argument is true just for the two scroll buttons.
  auto button = [this](int id, const char* strip, bool repeat) {
    auto* b = new CColorButton(this, id, kWhite, kTextGray, repeat);
    b->setFont(DialogFont());
    b->move(Place(id).topLeft());
    b->SetBitmap(Artwork(strip));
    b->OnClick([this](int clicked) { OnCommand(clicked); });
    return b;
  };
  update_ = button(kIdUpdate, "bitmap135.png", false);
  cancel_ = button(kIdCancel, "bitmap135.png", false);
  scroll_up_ = button(kIdScrollUp, "bitmap133.png", true);
  scroll_down_ = button(kIdScrollDown, "bitmap134.png", true);
  // Stays disabled until SetUpdateButton enables it.
  update_->setEnabled(false);

  minimize_ =
      new CImageButton(this, kIdMinimize, Artwork("minimizeu.png"), Artwork("minimized.png"));
  close_ = new CImageButton(this, kIdClose, Artwork("closeu.png"), Artwork("closed.png"));
  minimize_->move(Place(kIdMinimize).topLeft());
  close_->move(Place(kIdClose).topLeft());
  QObject::connect(minimize_, &QAbstractButton::clicked, this, [this] { showMinimized(); });
  QObject::connect(close_, &QAbstractButton::clicked, this, [this] { RequestClose(); });

  thumb_ = new CScrollBarThumb(this, kIdThumb, kVisibleLogLines, 0);
  thumb_->setGeometry(Place(kIdThumb));
  thumb_->SetBitmap(Artwork("bitmap140.png"));
  thumb_->SetScrolled(log_);
}

void CUpdaterDlg::RunModal(const std::function<void()>& startup) {
  startup();
  // Start-up may already have called EndWindow. Quitting a loop that is not running has no effect,
  // so without this check exec would start and wait for a second EndWindow.
  if (ended_) return;
  show();
  // The log lays out its text once shown: the thumb starts from it as start-up left it.
  log_->ScrollToEnd();
  SyncThumbNow();
  loop_.exec();
  hide();
}

void CUpdaterDlg::OnCommand(int id) {
  switch (id) {
    case kIdUpdate:
      if (actions_.update) actions_.update();
      break;
    case kIdCancel:
      RequestClose();
      break;
    case kIdScrollUp:
    case kIdScrollDown:
      ScrollOneLine(*log_, id == kIdScrollDown);
      SyncThumbNow();
      break;
    default:
      break;
  }
}

// The common path of Cancel, the close button, Escape and the window system's close. It only asks:
// the window stays open until the bound action leads to EndWindow, and nothing happens while no
// action is bound.
void CUpdaterDlg::RequestClose() {
  if (actions_.close) actions_.close();
}

// --- window operations ----------------------------------------------------------

void CUpdaterDlg::AppendLogLine(std::string_view line, uint32_t colour) {
  // The task holds its own copy of the text, so it does not depend on the storage behind the
  // caller's view.
  ui_.Run([this, text = std::string(line), colour] { log_->AppendLine(text, colour); });
}

// Sets both numbers together, since the thumb's place depends on the line count as well as the
// position. Counting lays out the whole log; other threads must come through SyncLogThumb.
void CUpdaterDlg::SyncThumbNow() {
  thumb_->line_count = static_cast<unsigned>(log_->LineCount());
  thumb_->centre_line = static_cast<unsigned>(ThumbCentreLine(log_->FirstVisibleLine()));
  thumb_->update();
}

void CUpdaterDlg::SyncLogThumb() {
  ui_.Run([this] { SyncThumbNow(); });
}

void CUpdaterDlg::SetLogCharset(int charset) {
  ui_.Run([this, charset] {
    // Remembered even when empty: OfferOptionalContent uses it when there is no language font. An
    // empty family leaves the fonts of the log and of the two lines as they were.
    charset_family_ = FamilyForCharset(charset);
    log_->SetFamily(charset_family_);
    // The two lines on the background show the language's texts too.
    for (CColorStatic* line : {status_, version_}) {
      if (charset_family_.isEmpty()) continue;
      QFont font = line->font();
      // The dialog's family comes first here, so the charset's family only fills in characters it
      // lacks; the log uses the charset's family alone.
      font.setFamilies({DialogFont().family(), charset_family_});
      line->setFont(font);
    }
  });
}

// Only makes and stores the font; UseLanguageFont applies it. `made` can be captured by reference
// because Run returns after the task has finished, and it stays false if the task is not run. A
// failed request keeps the font stored before.
bool CUpdaterDlg::CreateLanguageFont(const LanguageFont& request) {
  bool made = false;
  ui_.Run([this, request, &made] {
    QFont font;
    made = MakeLanguageFont(request, &font);
    if (made) language_font_ = font;
  });
  return made;
}

void CUpdaterDlg::UseLanguageFont() {
  ui_.Run([this] {
    if (!language_font_) return;
    setFont(*language_font_);
    // The buttons were given fonts of their own in CreateControls, so the window's font does not
    // reach them and they are set one by one.
    update_->setFont(*language_font_);
    cancel_->setFont(*language_font_);
  });
}

void CUpdaterDlg::ReleaseLanguageFont() {
  ui_.Run([this] {
    // Without a stored font there is nothing to undo, so a repeated release does nothing.
    if (!language_font_) return;
    language_font_.reset();
    setFont(DialogFont());
    update_->setFont(DialogFont());
    cancel_->setFont(DialogFont());
  });
}

void CUpdaterDlg::SetTitle(std::string_view title) {
  ui_.Run([this, text = LabelText(title)] { setWindowTitle(text); });
}

void CUpdaterDlg::SetStatusLine(std::string_view text) {
  ui_.Run([this, label = LabelText(text)] { status_->SetText(label); });
}

void CUpdaterDlg::SetVersionLine(std::string_view text) {
  ui_.Run([this, label = LabelText(text)] { version_->SetText(label); });
}

void CUpdaterDlg::SetUpdateButton(bool enabled, bool focused) {
  ui_.Run([this, enabled, focused] {
    // Enabled before the focus is set, because a disabled widget cannot take it. repaint() then
    // draws the new state at once instead of waiting for the event loop.
    update_->setEnabled(enabled);
    if (focused) update_->setFocus();
    update_->repaint();
  });
}

void CUpdaterDlg::SetUpdateCaption(std::string_view caption) {
  ui_.Run([this, text = FromUtf8(caption)] { update_->setText(text); });
}

void CUpdaterDlg::SetCancelCaption(std::string_view caption) {
  ui_.Run([this, text = FromUtf8(caption)] { cancel_->setText(text); });
}

void CUpdaterDlg::FocusLog() {
  ui_.Run([this] { log_->setFocus(); });
}

MessageBoxResult CUpdaterDlg::ShowMessageBox(std::string_view text, std::string_view caption,
                                             MessageBoxButtons buttons, MessageBoxIcon icon) {
  // Stands as the answer if ui_ runs nothing, as the caller still needs a valid result.
  MessageBoxResult result = DefaultAnswer(buttons);
  ui_.Run([&] {
    // Before RunModal shows the window, the box gets no parent, since the window is still hidden.
    result = RunMessageBox(isVisible() ? this : nullptr, LabelText(text), LabelText(caption),
                           buttons, icon);
  });
  return result;
}

void CUpdaterDlg::PumpMessages() {
  // Does nothing on a worker thread, whose calls are served by the window's own loop.
  if (ui_.OnUiThread()) QCoreApplication::processEvents();
}

void CUpdaterDlg::EndWindow() {
  ui_.Run([this] {
    // The flag covers the case where the loop is not running yet, quit() the case where it is.
    // From here on closeEvent accepts a close.
    ended_ = true;
    loop_.quit();
  });
}

ContentOfferAnswer CUpdaterDlg::OfferOptionalContent(const ContentOffer& offer) {
  ContentOfferAnswer answer;
  ui_.Run([&] {
    // The language font's family is preferred, then the log's charset family. Both may be missing;
    // TemplateFont then returns the dialog's font.
    const QString face = language_font_ ? language_font_->family() : charset_family_;
    COptionalContentDialog dialog(isVisible() ? this : nullptr, offer, TemplateFont(face));
    answer = dialog.Ask();
  });
  return answer;
}

void CUpdaterDlg::RestoreWindowPlacement() {
  ui_.Run([this] {
    QScreen* screen = QGuiApplication::primaryScreen();
    // The available geometry leaves out taskbars and docks; without a screen both areas are empty.
    const ScreenArea work = screen ? ToArea(screen->availableGeometry()) : ScreenArea{};
    const ScreenArea whole = screen ? ToArea(screen->geometry()) : ScreenArea{};
    const WindowPlace place = RestoredWindowPlace(work, whole);
    setFixedSize(kWindowWidth, kWindowHeight);
    move(place.left, place.top);
  });
}

void CUpdaterDlg::SaveWindowPlacement() {
  ui_.Run([this] {
    // A minimized or maximized window reports its normal geometry, so that its usual place is
    // stored and not the temporary one.
    const QRect normal = isMinimized() || isMaximized() ? normalGeometry() : geometry();
    StoreWindowPlacement(normal.isValid(), normal.x(), normal.y(), normal.width(), normal.height());
  });
}

void CUpdaterDlg::ChooseStartupBackground() {
  // The ui:: prefix is needed: inside the class the bare name finds this member, which takes no
  // argument.
  ui_.Run([this] { ui::ChooseStartupBackground(*this); });
}

void CUpdaterDlg::RefreshDynamicLinks() {
  ui_.Run([this] { RefreshLinksNow(); });
}

void CUpdaterDlg::ReleaseDynamicLinks() {
  ui_.Run([this] { DropLinks(); });
}

void CUpdaterDlg::PaintProgress(ProgressBar which, const ProgressNumbers& numbers) {
  ui_.Run([this, which, numbers] {
    (which == ProgressBar::kOverall ? overall_ : current_)->Show(numbers);
  });
}

// Hides the labels at once and forgets them, so that new ones can take their place before the old
// ones are deleted.
void CUpdaterDlg::DropLinks() {
  // Later, not at once: a label may be inside its own event handler.
  for (CColorStatic* link : links_) {
    link->hide();
    link->deleteLater();
  }
  links_.clear();
}

void CUpdaterDlg::RefreshLinksNow() {
  const std::optional<std::vector<DynamicLink>> links = CollectDynamicLinks();
  // No list and an empty list both keep the present labels; otherwise the new list replaces all of
  // them.
  if (!links || links->empty()) return;
  if (!links_.empty()) {
    WriteLog("Removing Existing Links.", "", true, kWhite);
    DropLinks();
  }
  for (const DynamicLink& link : *links) {
    auto* label = new CColorStatic(this, kIdLinkLabel,
                                   QRect(LeadingInt(link.left), LeadingInt(link.top), 40, 10));
    label->SetAutoSize(true);
    label->SetUnderline(true);
    label->SetUrl(link.url);
    label->SetTextColour(ColourFromText(link.colour, kDefaultLinkColour));
    label->SetBackgroundColour(ColourFromText(link.background, kDefaultLinkBackground));
    label->SetText(LabelText(link.text));
    // A child made after its parent was shown stays hidden until it is shown itself.
    label->show();
    links_.push_back(label);
    WriteLog("Updated New Link.", "", true, kWhite);
  }
}

// --- background ------------------------------------------------------------------

bool CUpdaterDlg::LoadSkinBitmap(std::string_view path) {
  // The old skin goes first, so a file that cannot be read leaves no skin. Drawing the new one is
  // a separate step, RepaintWindow.
  skin_ = QPixmap();
  const std::string native = platform::Files().NativePath(path);
  QImageReader reader(QString::fromStdString(native), "BMP");
  const QImage image = reader.read();
  if (image.isNull()) return false;
  skin_ = QPixmap::fromImage(image);
  return true;
}

// The label is a child and covers what paintEvent draws beneath it, so a skin shows there only
// while the label is hidden.
void CUpdaterDlg::ShowBuiltInBackground(bool shown) { background_->setVisible(shown); }

void CUpdaterDlg::DiscardSkin() { skin_ = QPixmap(); }

void CUpdaterDlg::RepaintWindow() { update(); }

// isVisibleTo answers for the label itself, even while the whole window is hidden, as it is during
// start-up.
bool CUpdaterDlg::BuiltInShown() const { return background_->isVisibleTo(this); }

// --- events ----------------------------------------------------------------------

void CUpdaterDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  painter.setPen(ToQColor(kMidGray));
  // A one-pixel outline reaches one pixel past the rectangle's width and height. Taking one off
  // keeps it inside: for the 618 wide window the right edge falls on column 617.
  auto frame = [&](const QRect& r) { painter.drawRect(r.adjusted(0, 0, -1, -1)); };
  frame(rect());
  frame(ToQRect(kLogFrame));
  frame(ToQRect(kScrollFrame));
  if (skin_.isNull()) return;
  // A skin of another size is centred; one larger than the window is cut.
  painter.drawPixmap(SkinOffset(kWindowWidth, skin_.width()),
                     SkinOffset(kWindowHeight, skin_.height()), skin_);
}

void CUpdaterDlg::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() != Qt::LeftButton || !InDragBand(static_cast<int>(event->position().y()))) {
    return;
  }
  ++moves_started_;
  QWindow* window = windowHandle();
  if (!window || !window->startSystemMove()) {
    // Without a window manager that moves windows, follow the pointer ourselves.
    manual_move_ = event->globalPosition().toPoint() - pos();
  }
}

void CUpdaterDlg::mouseMoveEvent(QMouseEvent* event) {
  if (manual_move_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - *manual_move_);
  }
  QWidget::mouseMoveEvent(event);
}

void CUpdaterDlg::mouseReleaseEvent(QMouseEvent* event) {
  // Ends a manual move; while the system does the moving there is nothing to reset.
  if (event->button() == Qt::LeftButton) manual_move_.reset();
  QWidget::mouseReleaseEvent(event);
  // The options menu opens when the right button is released, as on the
  // game's own system, wherever the window system sends its request.
  if (event->button() == Qt::RightButton) {
    OpenOptionsMenu(event->position().toPoint(), event->globalPosition().toPoint());
  }
}

void CUpdaterDlg::wheelEvent(QWheelEvent* event) {
  log_->ScrollLines(WheelLines(event->angleDelta().y()));
  SyncThumbNow();
  QWidget::wheelEvent(event);
}

void CUpdaterDlg::contextMenuEvent(QContextMenuEvent* event) {
  // A request from the mouse comes on the press here: the release opens the
  // menu instead. One from the keyboard carries no pointer position, so it
  // opens nothing.
  event->accept();
}

void CUpdaterDlg::OpenOptionsMenu(const QPoint& client, const QPoint& screen) {
  // The client position decides whether the menu opens, the screen position only where.
  if (!InMenuBand(client.y())) return;
  const OptionsMenu menu = BuildOptionsMenu();
  // 0 means no choice. No command can have that id, because items with id 0 are added as
  // separators.
  int chosen = 0;
  if (choose_menu_command) {
    chosen = choose_menu_command(menu);
  } else {
    QMenu popup(this);
    auto add = [](QMenu* to, const MenuItem& item) {
      if (item.id == 0) {
        to->addSeparator();
        return;
      }
      QAction* action = to->addAction(FromUtf8(item.text));
      action->setData(item.id);
      // Only a checked item is made checkable, so the others show no empty check box.
      action->setCheckable(item.checked);
      action->setChecked(item.checked);
      action->setEnabled(!item.grayed);
    };
    QMenu* skins = popup.addMenu(FromUtf8(menu.skins_title));
    for (const MenuItem& item : menu.skins) add(skins, item);
    for (const MenuItem& item : menu.items) add(&popup, item);
    // exec returns null when the menu is dismissed, which leaves `chosen` at 0.
    if (QAction* action = popup.exec(screen)) chosen = action->data().toInt();
  }
  if (chosen != 0) RunMenuCommand(chosen, menu, *this);
}

void CUpdaterDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return;  // Enter does nothing here
    case Qt::Key_Escape:
      RequestClose();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void CUpdaterDlg::closeEvent(QCloseEvent* event) {
  // After EndWindow the close goes through without asking the close action again.
  if (ended_) {
    event->accept();
    return;
  }
  // The window system's close (taskbar, keyboard) runs the close logic, which
  // ends the window when it may.
  event->ignore();
  RequestClose();
}

// Catches scrolling by keys while the log has the focus. The last line seen avoids a repaint for
// each event; it starts at -1, which no scroll position gives, so the first check updates the
// thumb.
void CUpdaterDlg::KeyboardCheck() {
  if (!log_->hasFocus()) return;
  const int first = log_->FirstVisibleLine();
  if (first == last_first_visible_) return;
  thumb_->centre_line = static_cast<unsigned>(ThumbCentreLine(first));
  thumb_->update();
  last_first_visible_ = first;
}

bool CUpdaterDlg::eventFilter(QObject* watched, QEvent* event) {
  // Before each event of the window's own: the log's scroll position for the
  // thumb, and the links when the self-update has changed them.
  if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
    KeyboardCheck();
  }
  if (g_LinksNeedRefresh.load() && !refresh_posted_) {
    // Many events may pass before the queued call runs; the flag lets them post it once. Queuing
    // keeps labels from being replaced while an event is being delivered.
    refresh_posted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          refresh_posted_ = false;
          RefreshLinksNow();
        },
        Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vx::ui
