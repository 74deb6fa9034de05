#include "ui/win32/dialogs.h"

#include <algorithm>
#include <vector>

#include "records/installation_context.h"
#include "ui/window/dialog_units.h"
#include "ui/window/fonts.h"
#include "ui/window/links.h"
#include "ui/window/message_box.h"

namespace vx::ui {
namespace {

// A dialog template (DLGTEMPLATEEX and its items) written into memory.
class TemplateWriter {
 public:
  TemplateWriter(DWORD style, const DialogRect& rect, const std::wstring& title,
                 const std::wstring& face, int items) {
    Word(1);       // version
    Word(0xFFFF);  // an extended template
    DWord(0);      // help id
    DWord(0);      // extended style
    DWord(style | DS_SETFONT);
    Word(static_cast<WORD>(items));
    Rect(rect);
    Word(0);  // no menu
    Word(0);  // the dialog class
    String(title);
    Word(kDialogPoints);
    Word(FW_NORMAL);
    Byte(0);  // not italic
    Byte(DEFAULT_CHARSET);
    String(face);
  }
  // `atom`: 0x80 button, 0x81 edit, 0x82 static.
  void Item(int id, WORD atom, DWORD style, const DialogRect& rect) {
    Align(4);
    DWord(0);  // help id
    DWord(0);  // extended style
    DWord(style | WS_CHILD | WS_VISIBLE);
    Rect(rect);
    DWord(static_cast<DWORD>(id));
    Word(0xFFFF);
    Word(atom);
    Word(0);  // no text: each is set at start
    Word(0);  // no creation data
  }
  const DLGTEMPLATE* get() {
    Align(4);
    return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data());
  }

 private:
  void Byte(BYTE value) { bytes_.push_back(value); }
  void Word(WORD value) {
    Byte(static_cast<BYTE>(value & 0xFF));
    Byte(static_cast<BYTE>(value >> 8));
  }
  void DWord(DWORD value) {
    Word(static_cast<WORD>(value & 0xFFFF));
    Word(static_cast<WORD>(value >> 16));
  }
  void Rect(const DialogRect& rect) {
    for (int value : {rect.x, rect.y, rect.width, rect.height}) Word(static_cast<WORD>(value));
  }
  void String(const std::wstring& text) {
    for (wchar_t c : text) Word(static_cast<WORD>(c));
    Word(0);
  }
  void Align(size_t to) {
    while (bytes_.size() % to) Byte(0);
  }
  // WORDs and DWORDs of a template are aligned to its start: kept in DWORDs.
  std::vector<BYTE> bytes_;
};

void SetClientSize(HWND dialog, int width, int height) {
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
  SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// In the middle of the owner, or of the work area without one.
void Centre(HWND dialog, HWND owner) {
  RECT area{};
  if (!owner || !GetWindowRect(owner, &area)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT own{};
  GetWindowRect(dialog, &own);
  const int width = own.right - own.left, height = own.bottom - own.top;
  SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void UseFont(HWND dialog, HFONT font) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
}

std::wstring FaceOrDialogFace(const std::wstring& face) {
  return face.empty() ? DialogFace() : face;
}

constexpr DWORD kDialogStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;

}  // namespace

// --- COptionalContentDialog --------------------------------------------------------

COptionalContentDialog::COptionalContentDialog(HWND owner, const ContentOffer& offer,
                                               std::wstring face)
    : owner_(owner), offer_(offer), face_(std::move(face)) {}

ContentOfferAnswer COptionalContentDialog::Ask() {
  TemplateWriter dialog(kDialogStyle, kOfferDialog, ControlText(offer_.title),
                        FaceOrDialogFace(face_), static_cast<int>(std::size(kOfferItems)));
  for (const TemplateItem& item : kOfferItems) {
    switch (item.kind) {
      case TemplateKind::kReadOnlyEdit:
        dialog.Item(
            item.id, 0x81,
            ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
            item.rect);
        break;
      case TemplateKind::kLabel:
        dialog.Item(item.id, 0x82, SS_LEFT | SS_NOPREFIX, item.rect);
        break;
      case TemplateKind::kCheckBox:
        dialog.Item(item.id, 0x80, BS_AUTOCHECKBOX | WS_TABSTOP, item.rect);
        break;
      case TemplateKind::kDefaultButton:
        dialog.Item(item.id, 0x80, BS_DEFPUSHBUTTON | WS_TABSTOP, item.rect);
        break;
      case TemplateKind::kButton:
        dialog.Item(item.id, 0x80, BS_PUSHBUTTON | WS_TABSTOP, item.rect);
        break;
    }
  }
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.get(), owner_,
                                                 Proc, reinterpret_cast<LPARAM>(this));
  return {result == 1 ? 1 : 2, never_notify_};
}

void COptionalContentDialog::Start(HWND dialog) {
  SetWindowTextW(dialog, ControlText(offer_.title).c_str());
  // Not the owner's font: the main window's language font is sized for its
  // own buttons and would clip these, which the template sized in 8-point units.
  font_ = MakeTemplateFont(face_);
  UseFont(dialog, font_.get());
  // The template's units in the pixels both windows use.
  for (const TemplateItem& item : kOfferItems) {
    HWND control = GetDlgItem(dialog, item.id);
    const PixelRect place = DialogUnitsToPixels(item.rect);
    SetWindowPos(control, nullptr, place.left, place.top, place.width, place.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowTextW(control, ControlText(OfferText(offer_, item.id)).c_str());
  }
  const PixelRect size = DialogUnitsToPixels(kOfferDialog);
  SetClientSize(dialog, size.width, size.height);
  Centre(dialog, owner_);
  SetFocus(GetDlgItem(dialog, kOfferAccept));
}

INT_PTR CALLBACK COptionalContentDialog::Proc(HWND dialog, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    reinterpret_cast<COptionalContentDialog*>(lparam)->Start(dialog);
    return FALSE;  // the focus is set
  }
  auto* self = reinterpret_cast<COptionalContentDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!self || message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return FALSE;
  switch (LOWORD(wparam)) {
    case kOfferNeverNotify:
      self->never_notify_ = IsDlgButtonChecked(dialog, kOfferNeverNotify) == BST_CHECKED ? 1 : 0;
      return TRUE;
    case kOfferAccept:
      EndDialog(dialog, 1);
      return TRUE;
    case kOfferWeb:
      // Only a web address is opened; anything else fails as the shell would, silently.
      OpenWebAddress(self->offer_.url);
      EndDialog(dialog, 2);
      return TRUE;
    case kOfferDecline:  // also Escape and the close box (IDCANCEL)
      EndDialog(dialog, 2);
      return TRUE;
    default:
      return FALSE;
  }
}

// --- message boxes -----------------------------------------------------------------------

namespace {

struct BoxState {
  std::wstring text;
  MessageBoxButtons buttons;
  MessageBoxIcon icon;
  std::wstring face;
  Font font;
};

int IdOf(MessageBoxResult result) {
  switch (result) {
    case MessageBoxResult::kOk:
      return IDOK;
    case MessageBoxResult::kCancel:
      return IDCANCEL;
    case MessageBoxResult::kYes:
      return IDYES;
    case MessageBoxResult::kNo:
      return IDNO;
    case MessageBoxResult::kRetry:
      return IDRETRY;
  }
  return IDOK;
}

const wchar_t* SystemIcon(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::kInformation:
      return IDI_INFORMATION;
    case MessageBoxIcon::kWarning:
      return IDI_WARNING;
    case MessageBoxIcon::kError:
      return IDI_ERROR;
    case MessageBoxIcon::kQuestion:
      return IDI_QUESTION;
    case MessageBoxIcon::kNone:
      break;
  }
  return nullptr;
}

UINT Beep(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::kInformation:
      return MB_ICONINFORMATION;
    case MessageBoxIcon::kWarning:
      return MB_ICONWARNING;
    case MessageBoxIcon::kError:
      return MB_ICONERROR;
    case MessageBoxIcon::kQuestion:
      return MB_ICONQUESTION;
    case MessageBoxIcon::kNone:
      break;
  }
  return MB_OK;
}

HWND Child(HWND parent, const wchar_t* window_class, DWORD style, int id, const RECT& r) {
  return CreateWindowExW(0, window_class, L"", style | WS_CHILD | WS_VISIBLE, r.left, r.top,
                         r.right - r.left, r.bottom - r.top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleW(nullptr), nullptr);
}

// Lays the box out in pixels, as the system's own boxes are: the icon and the
// text above a row of buttons in the middle, the box as large as they need.
void StartBox(HWND dialog, BoxState& box) {
  constexpr int kMargin = 12, kGap = 8, kButtonHeight = 23, kMinButtonWidth = 75;
  constexpr int kMaxTextWidth = 420;
  box.font = MakeTemplateFont(box.face);
  const std::vector<BoxButton> buttons = BoxButtonsOf(box.buttons, g_install.LanguageOffset);

  HDC dc = GetDC(dialog);
  HGDIOBJ old = SelectObject(dc, box.font.get());
  RECT text{0, 0, kMaxTextWidth, 0};
  DrawTextW(dc, box.text.c_str(), static_cast<int>(box.text.size()), &text,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  std::vector<int> widths;
  for (const BoxButton& button : buttons) {
    SIZE size{};
    const std::wstring caption = ControlText(button.text);
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    widths.push_back(std::max(kMinButtonWidth, static_cast<int>(size.cx) + 2 * kGap));
  }
  SelectObject(dc, old);
  ReleaseDC(dialog, dc);

  const wchar_t* icon_name = SystemIcon(box.icon);
  const int icon_size = icon_name ? GetSystemMetrics(SM_CXICON) : 0;
  const int text_left = kMargin + (icon_size ? icon_size + kGap : 0);
  const int body = std::max<int>(icon_size, text.bottom);
  int row = 0;
  for (int width : widths) row += width;
  row += kGap * static_cast<int>(widths.size() - 1);
  const int width = std::max<int>(text_left + text.right + kMargin, row + 2 * kMargin);
  const int height = kMargin + body + kMargin + kButtonHeight + kMargin;

  if (icon_name) {
    HWND icon = Child(dialog, L"STATIC", SS_ICON, -1,
                      {kMargin, kMargin, kMargin + icon_size, kMargin + icon_size});
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, icon_name)), 0);
  }
  const int text_top = kMargin + (body - text.bottom) / 2;
  HWND label = Child(dialog, L"STATIC", SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 0xFFFF,
                     {text_left, text_top, text_left + text.right, text_top + text.bottom});
  SetWindowTextW(label, box.text.c_str());
  int x = (width - row) / 2;
  const int y = kMargin + body + kMargin;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const int id = IdOf(buttons[i].result);
    HWND button = Child(dialog, L"BUTTON", (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP,
                        id, {x, y, x + widths[i], y + kButtonHeight});
    SetWindowTextW(button, ControlText(buttons[i].text).c_str());
    x += widths[i] + kGap;
  }
  UseFont(dialog, box.font.get());
  SetClientSize(dialog, width, height);
  Centre(dialog, GetWindow(dialog, GW_OWNER));
  const int first = IdOf(buttons.front().result);
  SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(first), 0);
  SetFocus(GetDlgItem(dialog, first));
  MessageBeep(Beep(box.icon));
}

INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    StartBox(dialog, *reinterpret_cast<BoxState*>(lparam));
    return FALSE;
  }
  auto* box = reinterpret_cast<BoxState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!box || message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return FALSE;
  const int id = LOWORD(wparam);
  // Escape and the close box come as IDCANCEL, whether or not the box has Cancel.
  EndDialog(dialog, id == IDCANCEL ? IdOf(EscapeAnswer(box->buttons)) : id);
  return TRUE;
}

}  // namespace

MessageBoxResult RunMessageBox(HWND owner, std::string_view text, std::string_view caption,
                               MessageBoxButtons buttons, MessageBoxIcon icon,
                               const std::wstring& face) {
  BoxState box{ControlText(text), buttons, icon, face, Font()};
  TemplateWriter dialog(kDialogStyle, {0, 0, 100, 50}, ControlText(caption), FaceOrDialogFace(face),
                        0);
  const INT_PTR id = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.get(), owner,
                                             BoxProc, reinterpret_cast<LPARAM>(&box));
  switch (id) {
    case IDCANCEL:
      return MessageBoxResult::kCancel;
    case IDYES:
      return MessageBoxResult::kYes;
    case IDNO:
      return MessageBoxResult::kNo;
    case IDRETRY:
      return MessageBoxResult::kRetry;
    case IDOK:
      return MessageBoxResult::kOk;
    default:
      return DefaultAnswer(buttons);
  }
}

}  // namespace vx::ui
