/*
 * Runs the updater's main window: a captionless popup that paints its own background and frames,
 * hosts the log, buttons, bars and link labels, and can be driven from a worker thread. Operations
 * that touch controls go through ui_, which is given a way to post a task as a window message and
 * a test for the window's own thread; Handle runs and frees the posted tasks. Mouse and control
 * messages arrive in Handle, while PreTranslate sees each message of the loops first, to handle
 * keys and keep thumb and links current. The constructor builds everything, RunModal shows the
 * window until EndWindow, and the destructor closes ui_ before it destroys the window.
 */
#include "ui/win32/updater_dlg.h"

#include <windowsx.h>

#include <string>

#include "diagnostics/log.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/win32/utf16.h"
#include "ui/win32/dialogs.h"
#include "ui/window/layout.h"
#include "ui/window/links.h"
#include "ui/window/placement.h"

namespace vx::ui {
namespace {

constexpr wchar_t kWindowClass[] = L"VXUpdateWindow";
// A call of the worker's, carried over to this thread (lParam: the task).
constexpr UINT kRunTask = WM_APP + 1;

RECT ToRect(const PixelRect& r) { return {r.left, r.top, r.right(), r.bottom()}; }
RECT Place(int id) { return ToRect(ControlRect(id)); }
POINT Corner(int id) {
  const PixelRect r = ControlRect(id);
  return {r.left, r.top};
}

// GetWindowRect answers in screen coordinates; mapping the rectangle as two points makes it
// relative to the parent's client area.
RECT RectInParent(HWND hwnd) {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Shares its name with the GDI call, which is why that one is called with a leading "::".
void FrameRect(HDC dc, const PixelRect& r, uint32_t colour) {
  HBRUSH brush = CreateSolidBrush(ToColorRef(colour));
  const RECT rect = ToRect(r);
  ::FrameRect(dc, &rect, brush);
  DeleteObject(brush);
}

// The static makes the registration happen once per process, with the procedure of the first call.
// The class has no background brush, in keeping with a window that paints its whole area itself.
void RegisterWindowClass(WNDPROC proc) {
  static const bool registered = [proc] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = kWindowClass;
    return RegisterClassExW(&window_class) != 0;
  }();
  (void)registered;
}

// Loaded without LR_SHARED, so the caller owns the icon; the destructor destroys both sizes.
HICON LoadWindowIcon(int size) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconWindow),
                                       IMAGE_ICON, size, size, 0));
}

}  // namespace

// Builds the skins submenu first and hangs it at the top of the popup. An item with id 0 becomes a
// separator, which also leaves 0 free to mean that nothing was chosen. The submenu belongs to the
// popup once attached, so destroying the returned menu frees both.
HMENU MakePopupMenu(const OptionsMenu& menu) {
  auto add = [](HMENU to, const MenuItem& item) {
    if (item.id == 0) {
      AppendMenuW(to, MF_SEPARATOR, 0, nullptr);
      return;
    }
    const std::wstring text = ControlText(item.text);
    AppendMenuW(to,
                MF_STRING | (item.checked ? MF_CHECKED : MF_UNCHECKED) |
                    (item.grayed ? MF_GRAYED : MF_ENABLED),
                static_cast<UINT_PTR>(item.id), text.c_str());
  };
  HMENU popup = CreatePopupMenu();
  HMENU skins = CreatePopupMenu();
  for (const MenuItem& item : menu.skins) add(skins, item);
  const std::wstring title = ControlText(menu.skins_title);
  AppendMenuW(popup, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(skins), title.c_str());
  for (const MenuItem& item : menu.items) add(popup, item);
  return popup;
}

CUpdaterDlg::CUpdaterDlg()
    : thread_id_(GetCurrentThreadId()),
      ui_(
          [this](std::function<void()> task) {
            // The task moves to the heap because the message carries just a pointer. Once posted,
            // it belongs to the receiver, which deletes it after running it; when posting fails it
            // is deleted here and the false result reports that.
            auto* carried = new std::function<void()>(std::move(task));
            if (PostMessageW(hwnd_, kRunTask, 0, reinterpret_cast<LPARAM>(carried))) return true;
            delete carried;
            return false;
          },
          [this] { return GetCurrentThreadId() == thread_id_; }),
      dialog_font_(MakeDialogFont()),
      background_(LoadArtwork(kBitmapBackground)) {
  // The class must exist before the window is created from it.
  RegisterWindowClass(Proc);
  // A popup window without caption or border: the client area is the whole
  // window. The system menu and minimize box give the taskbar button its
  // Minimize and Close.
  hwnd_ = CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, L"VXUpdate",
                          WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT, CW_USEDEFAULT,
                          kWindowWidth, kWindowHeight, nullptr, nullptr, GetModuleHandleW(nullptr),
                          nullptr);
  // Messages of the creation itself have their default handling.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  icon_large_ = LoadWindowIcon(GetSystemMetrics(SM_CXICON));
  icon_small_ = LoadWindowIcon(GetSystemMetrics(SM_CXSMICON));
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_large_));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_small_));
  // The system's move, as if the caption had been pressed where the pointer is.
  begin_move = [this] {
    // The system's move loop needs the mouse for itself, so a capture still held has to go first.
    ReleaseCapture();
    // WM_NCLBUTTONDOWN expects screen coordinates, and GetMessagePos gives them already packed for
    // lParam.
    SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, static_cast<LPARAM>(GetMessagePos()));
  };
  // Comes last, because the children need the window as their parent and the dialog font for their
  // texts.
  CreateControls();
}

CUpdaterDlg::~CUpdaterDlg() {
  ui_.Close();
  // The labels go while their parent window still exists, since destroying the parent takes its
  // child windows with it.
  links_.clear();
  if (hwnd_) DestroyWindow(hwnd_);
  // Calls still queued are dropped with the window: their tasks are freed here.
  MSG left;
  while (PeekMessageW(&left, nullptr, kRunTask, kRunTask, PM_REMOVE)) {
    delete reinterpret_cast<std::function<void()>*>(left.lParam);
  }
  // Freed after the window that was showing them is gone.
  if (icon_large_) DestroyIcon(icon_large_);
  if (icon_small_) DestroyIcon(icon_small_);
}

void CUpdaterDlg::CreateControls() {
  // The buttons are handed this function to draw the window's surface behind themselves, so the
  // background shows through where their pictures leave it visible.
  PaintBeneath beneath = [this](HWND control, HDC dc) { PaintBeneathControl(control, dc); };

  log_ = std::make_unique<CCustomRichEdit>(hwnd_, kIdLog, Place(kIdLog), DialogFace());
  // The log reports scrolling by wheel and keys here. A scroll made through ScrollLines does not
  // call this handler, so code that uses it must sync the thumb itself.
  log_->OnScrolled([this] { SyncThumbNow(); });

  status_ = std::make_unique<CColorStatic>(hwnd_, kIdStatus, Place(kIdStatus));
  version_ = std::make_unique<CColorStatic>(hwnd_, kIdVersion, Place(kIdVersion));
  for (CColorStatic* line : {status_.get(), version_.get()}) {
    // The control is given a bare handle; the window keeps owning the font, which therefore has to
    // outlive its use by the line.
    line->SetFont(dialog_font_.get());
    line->SetTextColour(kWhite);
    line->SetBackgroundColour(kTransparent);
  }

  overall_ = std::make_unique<CCustomProgressBar>(hwnd_, kIdOverallBar, Place(kIdOverallBar),
                                                  kWhite, kNearBlack, kMidGray);
  current_ = std::make_unique<CCustomProgressBar>(hwnd_, kIdCurrentBar, Place(kIdCurrentBar),
                                                  kWhite, kNearBlack, kMidGray);

  // Takes just a corner from the layout, unlike the bars and lines, which get a full rectangle.
  // `repeat` is set for the two scroll arrows and not for Update and Cancel.
  auto button = [&](int id, int strip, bool repeat) {
    auto made =
        std::make_unique<CColorButton>(hwnd_, id, Corner(id), kWhite, kTextGray, repeat, beneath);
    SendMessageW(made->hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(dialog_font_.get()), FALSE);
    made->SetBitmap(LoadArtwork(strip));
    return made;
  };
  update_ = button(kIdUpdate, kBitmapButton, false);
  cancel_ = button(kIdCancel, kBitmapButton, false);
  scroll_up_ = button(kIdScrollUp, kBitmapScrollUp, true);
  scroll_down_ = button(kIdScrollDown, kBitmapScrollDown, true);
  // Starts disabled; SetUpdateButton enables it.
  EnableWindow(update_->hwnd(), FALSE);

  minimize_ = std::make_unique<CImageButton>(hwnd_, kIdMinimize, Corner(kIdMinimize),
                                             LoadArtwork(kBitmapMinimizeUp),
                                             LoadArtwork(kBitmapMinimizeDown), beneath);
  close_ =
      std::make_unique<CImageButton>(hwnd_, kIdClose, Corner(kIdClose), LoadArtwork(kBitmapCloseUp),
                                     LoadArtwork(kBitmapCloseDown), beneath);

  thumb_ = std::make_unique<CScrollBarThumb>(hwnd_, kIdThumb, Place(kIdThumb), kVisibleLogLines, 0);
  thumb_->SetBitmap(LoadArtwork(kBitmapThumb));
  // The thumb is tied to the log, so the log has to be made before this point.
  thumb_->SetScrolled(log_.get());
}

// Null when no child has the id. The link labels share a single id, so asking for it cannot tell
// one label from another.
Control* CUpdaterDlg::ControlOf(int id) const {
  HWND child = GetDlgItem(hwnd_, id);
  return child ? Control::From(child) : nullptr;
}

// A language font that was made but not yet put to use does not count: until UseLanguageFont runs,
// the dialog font stays in force.
HFONT CUpdaterDlg::WindowFont() const {
  return language_font_used_ && language_font_ ? language_font_.get() : dialog_font_.get();
}

// The language font's face wins, then the face last chosen for a character set. The result may be
// empty, which the dialogs take as the dialog face.
std::wstring CUpdaterDlg::DialogFaceOfLanguage() const {
  if (language_font_used_ && language_font_) return FaceOf(language_font_.get());
  return charset_face_;
}

// --- the message loop -------------------------------------------------------------

void CUpdaterDlg::RunModal(const std::function<void()>& startup) {
  // Runs while the window is still hidden. If it ends the window, the function returns without
  // ever showing it.
  startup();
  if (ended_) return;
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
  log_->ScrollToEnd();
  SyncThumbNow();
  MSG message;
  // The flag is tested before GetMessage, which would otherwise wait for one more message after
  // the end. Comparing with 0 stops the loop both at WM_QUIT (0) and on an error (-1).
  while (!ended_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (PreTranslate(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  ShowWindow(hwnd_, SW_HIDE);
}

void CUpdaterDlg::HandlePendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // This inner loop has taken WM_QUIT off the queue, so it is posted again for the outer loop,
      // which has to see it to stop.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (PreTranslate(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Returns true when the message is used up and must not be dispatched. Both message loops call it,
// so keys and thumb behave the same while the worker's operations pump messages.
bool CUpdaterDlg::PreTranslate(const MSG& message) {
  // Before each message: the log's scroll position for the thumb, and the
  // links when the self-update has changed them.
  KeyboardCheck();
  if (g_LinksNeedRefresh.load()) RefreshLinksNow();
  if (message.message != WM_KEYDOWN) return false;
  // Keys for other windows of this thread pass untouched. A dialog owned by this window is not its
  // child, so its Enter and Escape are left to it.
  if (message.hwnd != hwnd_ && !IsChild(hwnd_, message.hwnd)) return false;
  switch (message.wParam) {
    case VK_RETURN:
      return true;  // Enter does nothing here
    case VK_ESCAPE:
      RequestClose();
      return true;
    default:
      return false;
  }
}

// Catches scrolling that sent no notice, by comparing the first visible line with the one last
// seen, and only while the log has the focus. Remembering the line avoids repainting the thumb at
// every message.
void CUpdaterDlg::KeyboardCheck() {
  if (!log_ || GetFocus() != log_->hwnd()) return;
  const int first = log_->FirstVisibleLine();
  if (first == last_first_visible_) return;
  thumb_->centre_line = static_cast<unsigned>(ThumbCentreLine(first));
  InvalidateRect(thumb_->hwnd(), nullptr, FALSE);
  last_first_visible_ = first;
}

LRESULT CALLBACK CUpdaterDlg::Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* window = reinterpret_cast<CUpdaterDlg*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // During creation the window's pointer is not stored yet, so these messages get the default
  // handling.
  if (!window) return DefWindowProcW(hwnd, message, wparam, lparam);
  return window->Handle(message, wparam, lparam);
}

LRESULT CUpdaterDlg::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kRunTask: {
      // Takes over the task posted by the constructor's function and frees it when the block is
      // left, even by an exception.
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
      (*task)();
      return 0;
    }
    case WM_ERASEBKGND:
      // Claims the background as erased. WM_PAINT covers the whole client area anyway, and erasing
      // first would make it flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd_, &paint);
      // The surface is composed in a bitmap in memory and copied to the screen in one step, so the
      // black ground and the frames are not seen before the pictures cover them.
      HDC buffer = CreateCompatibleDC(dc);
      HBITMAP picture = CreateCompatibleBitmap(dc, kWindowWidth, kWindowHeight);
      HGDIOBJ old = SelectObject(buffer, picture);
      PaintSurface(buffer);
      BitBlt(dc, 0, 0, kWindowWidth, kWindowHeight, buffer, 0, 0, SRCCOPY);
      // The bitmap must be out of the device context before it can be deleted.
      SelectObject(buffer, old);
      DeleteObject(picture);
      DeleteDC(buffer);
      EndPaint(hwnd_, &paint);
      return 0;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      // Owner-drawn children send this to their parent; it goes back to the control object, which
      // knows how to draw itself.
      if (Control* control = Control::From(item->hwndItem)) control->DrawItem(*item);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC:
      // Without a control object or a brush of its own, the control gets the system's default
      // colours through DefWindowProc.
      if (Control* control = Control::From(reinterpret_cast<HWND>(lparam))) {
        if (HBRUSH brush = control->CtlColor(reinterpret_cast<HDC>(wparam))) {
          return reinterpret_cast<LRESULT>(brush);
        }
      }
      break;
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) OnCommand(LOWORD(wparam));
      return 0;
    case WM_LBUTTONDOWN:
      // A press in the drag band moves the window. begin_move is a replaceable function, and with
      // none set the press gets its default handling.
      if (InDragBand(GET_Y_LPARAM(lparam)) && begin_move) {
        begin_move();
        return 0;
      }
      break;
    case WM_CONTEXTMENU: {
      // One from the keyboard carries no pointer position: it opens nothing.
      if (lparam == -1) return 0;
      // These macros keep the sign: on a screen left of the main one x is negative, and a plain
      // low word would turn -10 into 65526.
      POINT screen{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      POINT client = screen;
      ScreenToClient(hwnd_, &client);
      OpenOptionsMenu(client, screen);
      return 0;
    }
    case WM_MOUSEWHEEL:
      log_->ScrollLines(WheelLines(GET_WHEEL_DELTA_WPARAM(wparam)));
      SyncThumbNow();
      return 0;
    case WM_CLOSE:
      // The window system's close (taskbar, Alt+F4) runs the close logic,
      // which ends the window when it may.
      RequestClose();
      // Returning here keeps the message from DefWindowProc, which would destroy the window at
      // once.
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

void CUpdaterDlg::OnCommand(int id) {
  switch (id) {
    case kIdUpdate:
      if (actions_.update) actions_.update();
      break;
    case kIdCancel:
    case kIdClose:
      RequestClose();
      break;
    case kIdMinimize:
      ShowWindow(hwnd_, SW_MINIMIZE);
      break;
    case kIdScrollUp:
    case kIdScrollDown:
      // One line up or down; the thumb has to be told, because scrolling from code gives no
      // notice.
      ScrollOneLine(*log_, id == kIdScrollDown);
      SyncThumbNow();
      break;
    default:
      break;
  }
}

// Only asks: whether the window ends is up to the action, and with none set nothing happens.
void CUpdaterDlg::RequestClose() {
  if (actions_.close) actions_.close();
}

// --- painting ----------------------------------------------------------------------

void CUpdaterDlg::PaintSurface(HDC dc) const {
  // The layers go from back to front: black, the frames, the skin, then the built-in picture over
  // the whole window. Both pictures are copied without blending, so the built-in one hides a skin
  // while it is shown.
  const RECT whole{0, 0, kWindowWidth, kWindowHeight};
  FillRect(dc, &whole, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  FrameRect(dc, {0, 0, kWindowWidth, kWindowHeight}, kMidGray);
  FrameRect(dc, kLogFrame, kMidGray);
  FrameRect(dc, kScrollFrame, kMidGray);
  if (skin_) {
    // A skin of another size is centred; one larger than the window is cut.
    const SIZE size = BitmapSize(skin_.get());
    DrawPicture(dc, skin_.get(), SkinOffset(kWindowWidth, size.cx),
                SkinOffset(kWindowHeight, size.cy), 0, 0, size.cx, size.cy, /*blend=*/false);
  }
  if (built_in_shown_) {
    DrawPicture(dc, background_.get(), 0, 0, 0, 0, kWindowWidth, kWindowHeight, false);
  }
}

void CUpdaterDlg::PaintBeneathControl(HWND control, HDC dc) const {
  const RECT place = RectInParent(control);
  POINT old{};
  // Shifts the drawing so that the window's point under the control's corner lands at the
  // control's 0,0. With a control at 300,200 the origin becomes -300,-200, and the surface is
  // drawn with the same code as for the window. The old origin is restored afterwards.
  SetViewportOrgEx(dc, -place.left, -place.top, &old);
  PaintSurface(dc);
  SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

void CUpdaterDlg::RepaintAll() {
  // Repaints window and children before returning, not at the next idle moment, so the change is
  // visible even while the thread stays busy.
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// --- window operations ---------------------------------------------------------------

void CUpdaterDlg::AppendLogLine(std::string_view line, uint32_t colour) {
  // The task keeps its own copy of the line, since the caller's view may not live as long as a
  // task carried to another thread.
  ui_.Run([this, text = std::string(line), colour] { log_->AppendLine(text, colour); });
}

// Must run on the window's thread; SyncLogThumb is the way in from elsewhere. It marks the thumb
// for painting, while SyncLogThumb also paints it at once.
void CUpdaterDlg::SyncThumbNow() {
  thumb_->line_count = static_cast<unsigned>(log_->LineCount());
  thumb_->centre_line = static_cast<unsigned>(ThumbCentreLine(log_->FirstVisibleLine()));
  InvalidateRect(thumb_->hwnd(), nullptr, FALSE);
}

void CUpdaterDlg::SyncLogThumb() {
  ui_.Run([this] {
    SyncThumbNow();
    UpdateWindow(thumb_->hwnd());
  });
}

void CUpdaterDlg::SetLogCharset(int charset) {
  ui_.Run([this, charset] {
    const std::wstring face = FaceForCharset(charset);
    // With no face for the set, the log and both lines keep the fonts they have.
    if (face.empty()) return;
    charset_face_ = face;
    charset_ = charset;
    log_->SetFace(face, charset);
    // The two lines on the background show the language's texts too.
    line_font_ = MakeFont(face, DialogFontHeight(), FW_NORMAL, false, charset);
    status_->SetFont(line_font_.get());
    version_->SetFont(line_font_.get());
  });
}

bool CUpdaterDlg::CreateLanguageFont(const LanguageFont& request) {
  bool made = false;
  // The result is written through a reference to a local, so this relies on Run not returning
  // while the task can still run. The same holds for the message box and the content offer.
  ui_.Run([this, request, &made] {
    Font font = MakeLanguageFont(request);
    made = static_cast<bool>(font);
    // A font in use is not replaced, because the buttons hold its handle; ReleaseLanguageFont has
    // to come first. The answer still says whether the requested font could be made.
    if (made && !language_font_used_) language_font_ = std::move(font);
  });
  return made;
}

void CUpdaterDlg::UseLanguageFont() {
  ui_.Run([this] {
    if (!language_font_) return;
    // From now on WindowFont and the dialogs' face follow the language too, not just the two
    // buttons.
    language_font_used_ = true;
    for (CColorButton* button : {update_.get(), cancel_.get()}) {
      SendMessageW(button->hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(language_font_.get()),
                   TRUE);
    }
  });
}

void CUpdaterDlg::ReleaseLanguageFont() {
  ui_.Run([this] {
    if (!language_font_) return;
    // The buttons go back to the dialog font before the language font is deleted, or they would
    // draw with a dead handle.
    for (CColorButton* button : {update_.get(), cancel_.get()}) {
      SendMessageW(button->hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(dialog_font_.get()), TRUE);
    }
    language_font_used_ = false;
    language_font_.Reset();
  });
}

void CUpdaterDlg::SetTitle(std::string_view title) {
  ui_.Run([this, text = ControlText(title)] { SetWindowTextW(hwnd_, text.c_str()); });
}

void CUpdaterDlg::SetStatusLine(std::string_view text) {
  ui_.Run([this, label = ControlText(text)] { status_->SetText(label); });
}

void CUpdaterDlg::SetVersionLine(std::string_view text) {
  ui_.Run([this, label = ControlText(text)] { version_->SetText(label); });
}

void CUpdaterDlg::SetUpdateButton(bool enabled, bool focused) {
  ui_.Run([this, enabled, focused] {
    // Enabled before the focus is set, because a disabled window cannot take it. With `focused`
    // false the focus stays where it is.
    EnableWindow(update_->hwnd(), enabled ? TRUE : FALSE);
    if (focused) SetFocus(update_->hwnd());
    RedrawWindow(update_->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  });
}

void CUpdaterDlg::SetUpdateCaption(std::string_view caption) {
  ui_.Run([this, text = ControlText(caption)] {
    SetWindowTextW(update_->hwnd(), text.c_str());
    RedrawWindow(update_->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  });
}

void CUpdaterDlg::SetCancelCaption(std::string_view caption) {
  ui_.Run([this, text = ControlText(caption)] {
    SetWindowTextW(cancel_->hwnd(), text.c_str());
    RedrawWindow(cancel_->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  });
}

void CUpdaterDlg::FocusLog() {
  ui_.Run([this] { SetFocus(log_->hwnd()); });
}

MessageBoxResult CUpdaterDlg::ShowMessageBox(std::string_view text, std::string_view caption,
                                             MessageBoxButtons buttons, MessageBoxIcon icon) {
  // Stands as the answer if the box cannot be shown because the task is not run.
  MessageBoxResult result = DefaultAnswer(buttons);
  ui_.Run([&] {
    // A hidden window is not used as owner, so that a box shown during startup stands on its own.
    result = RunMessageBox(IsWindowVisible(hwnd_) ? hwnd_ : nullptr, text, caption, buttons, icon,
                           DialogFaceOfLanguage());
  });
  return result;
}

void CUpdaterDlg::PumpMessages() {
  // Messages belong to the window's thread; a call from another thread does nothing.
  if (ui_.OnUiThread()) HandlePendingMessages();
}

void CUpdaterDlg::EndWindow() {
  ui_.Run([this] {
    // Sets just the flag: RunModal then leaves its loop and hides the window, which is destroyed
    // with the object.
    ended_ = true;
    PostMessageW(hwnd_, WM_NULL, 0, 0);  // wakes the message loop
  });
}

ContentOfferAnswer CUpdaterDlg::OfferOptionalContent(const ContentOffer& offer) {
  ContentOfferAnswer answer;
  ui_.Run([&] {
    COptionalContentDialog dialog(IsWindowVisible(hwnd_) ? hwnd_ : nullptr, offer,
                                  DialogFaceOfLanguage());
    answer = dialog.Ask();
  });
  return answer;
}

void CUpdaterDlg::RestoreWindowPlacement() {
  ui_.Run([this] {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const ScreenArea screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const WindowPlace place =
        RestoredWindowPlace({work.left, work.top, work.right, work.bottom}, screen);
    // Only the position is restored; the size is fixed by the layout.
    SetWindowPos(hwnd_, nullptr, place.left, place.top, kWindowWidth, kWindowHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

void CUpdaterDlg::SaveWindowPlacement() {
  ui_.Run([this] {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    const bool readable = GetWindowPlacement(hwnd_, &placement) != FALSE;
    RECT normal = placement.rcNormalPosition;
    // In its normal state the window's real rectangle is taken, already in screen coordinates. The
    // saved normal rectangle serves when the window is minimized or maximized, so that the
    // minimized place is not what gets stored.
    if (readable && !IsIconic(hwnd_) && !IsZoomed(hwnd_)) {
      GetWindowRect(hwnd_, &normal);
    } else if (readable) {
      // The normal rectangle is in work area coordinates; the stored place
      // is read back as a screen position.
      RECT work{};
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
      // For example, with a taskbar 40 pixels high at the top, a normal top of 60 stands for 100
      // on the screen.
      OffsetRect(&normal, work.left, work.top);
    }
    StoreWindowPlacement(readable, normal.left, normal.top, normal.right - normal.left,
                         normal.bottom - normal.top);
  });
}

void CUpdaterDlg::ChooseStartupBackground() {
  // The qualifier picks the free function of the namespace; the bare name would find this member.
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

void CUpdaterDlg::DropLinks() { links_.clear(); }

void CUpdaterDlg::RefreshLinksNow() {
  const std::optional<std::vector<DynamicLink>> links = CollectDynamicLinks();
  // With nothing collected the labels already shown stay; they are dropped only when there are new
  // ones to take their place.
  if (!links || links->empty()) return;
  if (!links_.empty()) {
    WriteLog("Removing Existing Links.", "", true, kWhite);
    DropLinks();
  }
  for (const DynamicLink& link : *links) {
    const int left = LeadingInt(link.left), top = LeadingInt(link.top);
    // The 40 by 10 rectangle is just a starting size for a label that sizes itself. The font is
    // given as a function, so a label can ask for the one currently in force instead of holding a
    // handle that may be deleted.
    auto label = std::make_unique<CColorStatic>(
        hwnd_, kIdLinkLabel, RECT{left, top, left + 40, top + 10}, [this] { return WindowFont(); });
    label->SetAutoSize(true);
    label->SetUnderline(true);
    label->SetUrl(link.url);
    label->SetTextColour(ColourFromText(link.colour, kDefaultLinkColour));
    label->SetBackgroundColour(ColourFromText(link.background, kDefaultLinkBackground));
    label->SetText(ControlText(link.text));
    links_.push_back(std::move(label));
    WriteLog("Updated New Link.", "", true, kWhite);
  }
}

// --- background ------------------------------------------------------------------------

bool CUpdaterDlg::LoadSkinBitmap(std::string_view path) {
  // The old skin goes before the new file is read, so after a failed load there is none. Nothing
  // is repainted here: the caller follows with ShowBuiltInBackground or RepaintWindow.
  skin_.Reset();
  skin_ = LoadPictureFile(platform::win32::ToUtf16(platform::Files().NativePath(path)));
  return static_cast<bool>(skin_);
}

void CUpdaterDlg::ShowBuiltInBackground(bool shown) {
  built_in_shown_ = shown;
  RepaintAll();
}

// Frees the picture without repainting; the window shows the change at its next paint.
void CUpdaterDlg::DiscardSkin() { skin_.Reset(); }

void CUpdaterDlg::RepaintWindow() { RepaintAll(); }

void CUpdaterDlg::OpenOptionsMenu(POINT client, POINT screen) {
  // The same point comes in two systems: the client one decides whether the menu opens, the screen
  // one says where.
  if (!InMenuBand(client.y)) return;
  const OptionsMenu menu = BuildOptionsMenu();
  HMENU popup = MakePopupMenu(menu);
  int chosen = 0;
  if (choose_menu_command) {
    chosen = choose_menu_command(popup, menu);
  } else {
    // A popup menu closes on a click elsewhere only if its owner is the foreground window.
    SetForegroundWindow(hwnd_);
    // The choice comes back as the return value and not as WM_COMMAND; 0 means the menu was closed
    // without one.
    chosen = static_cast<int>(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                             screen.x, screen.y, 0, hwnd_, nullptr));
  }
  DestroyMenu(popup);
  // The command gets the same menu description the popup was built from, so the chosen id is read
  // against the items the user saw.
  if (chosen != 0) RunMenuCommand(chosen, menu, *this);
}

}  // namespace vx::ui
