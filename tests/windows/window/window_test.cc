// The Win32 main window and its controls, shown on a display of its own.
#include "ui/win32/updater_dlg.h"

#include <gtest/gtest.h>

#include <richedit.h>

#include "diagnostics/log.h"
#include "platform/win32/utf16.h"
#include "records/installation_context.h"
#include "records/message_text.h"
#include "tests/windows/window/window_test_support.h"
#include "ui/window/layout.h"

namespace vx::ui {
namespace {

using testing::PixelOf;
using testing::TextOf;

class WinWindowTest : public testing::Win32WindowTest {};

// Gives a control's place in its parent's client coordinates, the ones ControlRect and the link
// configuration use; GetWindowRect alone answers in screen coordinates.
RECT RectOf(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

TEST_F(WinWindowTest, ControlsSitWhereTheLayoutTableSaysInAFramelessWindow) {
  RECT frame{};
  GetWindowRect(window().hwnd(), &frame);
  EXPECT_EQ(frame.right - frame.left, kWindowWidth);
  EXPECT_EQ(frame.bottom - frame.top, kWindowHeight);
  const LONG_PTR style = GetWindowLongPtrW(window().hwnd(), GWL_STYLE);
  EXPECT_FALSE(style & WS_CAPTION);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_TRUE(GetWindowLongPtrW(window().hwnd(), GWL_EXSTYLE) & WS_EX_APPWINDOW);
  for (int id : {kIdUpdate, kIdCancel, kIdMinimize, kIdClose, kIdLog, kIdScrollUp, kIdScrollDown,
                 kIdThumb, kIdOverallBar, kIdCurrentBar, kIdStatus, kIdVersion}) {
    HWND control = Item(id);
    ASSERT_NE(control, nullptr) << id;
    const RECT r = RectOf(control);
    const PixelRect want = ControlRect(id);
    EXPECT_EQ(r.left, want.left) << id;
    EXPECT_EQ(r.top, want.top) << id;
    EXPECT_EQ(r.right - r.left, want.width) << id;
    EXPECT_EQ(r.bottom - r.top, want.height) << id;
  }
}

// The label is read on the worker right after SetStatusText, with no wait between. If the setter
// only queued its change, the worker could read the old text.
TEST_F(WinWindowTest, AWorkerCallReturnsOnlyAfterTheLabelShowsItsText) {
  std::wstring seen;
  OnWorker([&] {
    window().SetStatusText("Your game version is: 1.23 English");
    seen = TextOf(Item(kIdStatus));  // the user-interface thread is done with it
  });
  EXPECT_EQ(seen, L"Your game version is: 1.23 English");
  EXPECT_EQ(TextOf(window().hwnd()), L"VXUpdate - Your game version is: 1.23 English");
}

// OnWorker has joined the worker before the second WriteLog, which fixes the order of the lines.
// The second line must appear without a Pump in the test, so a write on the user-interface thread
// has to take effect before it returns.
TEST_F(WinWindowTest, TheInterfaceLogsWhileAWorkersLineWaitsForIt) {
  OnWorker([&] { WriteLog("from the worker", "", false, kGreen); });
  WriteLog("from the interface", "", false, kWhite);
  EXPECT_EQ(window().log().Text(), L"from the worker\r\nfrom the interface\r\n");
}

TEST_F(WinWindowTest, ProgressBarsPaintAsTheirNumbersSay) {
  HWND bar = Item(kIdCurrentBar);
  OnWorker([&] { window().SetCurrentRange(100); });
  // Row 0 is the bar's frame and row 1 lies just inside it, which is why the probes of the fill
  // use y = 1.
  EXPECT_EQ(PixelOf(bar, 0, 1), 0x010101u);  // only the background
  OnWorker([&] { window().SetCurrentPercent(100); });
  EXPECT_EQ(PixelOf(bar, 0, 0), 0x808080u);    // the frame
  EXPECT_EQ(PixelOf(bar, 300, 1), 0xFFFFFFu);  // the fill
  OnWorker([&] { window().SetCurrentPercent(50); });
  // At 50 of 100, column 286 is still painted, in the frame's grey, and 287 is background again,
  // so the painted part ends exactly between them.
  EXPECT_EQ(PixelOf(bar, 286, 1), 0x808080u);
  EXPECT_EQ(PixelOf(bar, 287, 1), 0x010101u);
}

TEST_F(WinWindowTest, EnterIsIgnoredAndEscapeCloses) {
  SetFocus(Item(kIdCancel));
  // Enter on a focused button would normally press it. The key is posted so that it passes through
  // the window's message loop, where it can be dropped before the button gets it.
  PostMessageW(Item(kIdCancel), WM_KEYDOWN, VK_RETURN, 0);
  Pump();
  EXPECT_EQ(closes_, 0);
  PostMessageW(window().log().hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
  Pump();
  EXPECT_EQ(closes_, 1);
  for (int id : {kIdClose, kIdCancel}) {
    SendMessageW(Item(id), BM_CLICK, 0, 0);
  }
  Pump();
  EXPECT_EQ(closes_, 3);
  SendMessageW(window().hwnd(), WM_CLOSE, 0, 0);  // Alt+F4, the taskbar's Close
  EXPECT_EQ(closes_, 4);
  // Closing only calls the close action; here that action just counts, so the window must still
  // exist after four requests.
  EXPECT_TRUE(IsWindow(window().hwnd()));
  window().SetUpdateButton(true, true);
  SendMessageW(Item(kIdUpdate), BM_CLICK, 0, 0);
  Pump();
  EXPECT_EQ(updates_, 1);
}

// The band's last row is 29: a press at y = 30 is just below it and must not start a move. The
// begin_move hook counts the requests.
TEST_F(WinWindowTest, TheTopBandMovesTheWindow) {
  int moves = 0;
  window().begin_move = [&] { ++moves; };
  SendMessageW(window().hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 30));
  EXPECT_EQ(moves, 0);
  SendMessageW(window().hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 29));
  EXPECT_EQ(moves, 1);
}

TEST_F(WinWindowTest, HoldingAScrollButtonRepeatsFromTheSecondTick) {
  AddLines(40);
  const int end = window().log().FirstVisibleLine();
  SendMessageW(Item(kIdScrollUp), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 8));
  auto* up = static_cast<CColorButton*>(window().ControlOf(kIdScrollUp));
  // Ticks are delivered by hand, so no real time has to pass. The first one does nothing and the
  // other four scroll one line each; the release adds the click's line, 4 + 1 = 5.
  for (int tick = 0; tick < 5; ++tick) up->TimerTick(CColorButton::Timer::kRepeat);
  SendMessageW(Item(kIdScrollUp), WM_LBUTTONUP, 0, MAKELPARAM(8, 8));
  up->TimerTick(CColorButton::Timer::kRepeat);  // released: no more
  Pump();
  EXPECT_EQ(window().log().FirstVisibleLine(), end - 5);  // four repeats and the click
  // Down stops where the last line is the ninth in view.
  for (int i = 0; i < 10; ++i) SendMessageW(Item(kIdScrollDown), BM_CLICK, 0, 0);
  Pump();
  EXPECT_EQ(window().log().FirstVisibleLine(), end);
}

TEST_F(WinWindowTest, HoverEndsAtTheNextPollAfterThePointerLeft) {
  auto* cancel = static_cast<CColorButton*>(window().ControlOf(kIdCancel));
  POINT pointer{10, 10};
  ClientToScreen(cancel->hwnd(), &pointer);
  // The lambda refers to a local, so the test moves the pointer by changing it; TearDown clears
  // the source before another test could call it.
  SetPointerSource([&] { return pointer; });
  SendMessageW(cancel->hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
  EXPECT_TRUE(cancel->Hovered());
  cancel->TimerTick(CColorButton::Timer::kHover);
  EXPECT_TRUE(cancel->Hovered());
  pointer.x += 200;
  cancel->TimerTick(CColorButton::Timer::kHover);
  EXPECT_FALSE(cancel->Hovered());
}

TEST_F(WinWindowTest, TheLogShowsNineLinesAndTheThumbFollows) {
  AddLines(20);
  // 20 lines and the empty one after the last line end: 21, the last 9 in view.
  EXPECT_EQ(window().log().LineCount(), 21);
  // 21 - 9 = 12 is the first line in view, and the centre is four below it, 12 + 4 = 16.
  EXPECT_EQ(window().log().FirstVisibleLine(), 12);
  EXPECT_EQ(window().thumb().line_count, 21u);
  EXPECT_EQ(window().thumb().centre_line, 16u);
  // Nine lines fill the view: the ninth line's bottom is inside it, the tenth
  // line starts below it.
  HWND log = window().log().hwnd();
  RECT view{};
  SendMessageW(log, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&view));
  // The rich edit form of EM_POSFROMCHAR takes the point in wParam and the character index in
  // lParam, unlike a plain edit control, which returns the position. Positions are relative to the
  // control's client area.
  auto top_of = [&](int line) {
    POINTL at{};
    const LRESULT first = SendMessageW(log, EM_LINEINDEX, line, 0);
    SendMessageW(log, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), first);
    return static_cast<int>(at.y);
  };
  const int pitch = top_of(13) - top_of(12);
  EXPECT_EQ(top_of(12), 0);
  EXPECT_LE(pitch, CCustomRichEdit::kLineHeight);
  EXPECT_EQ(top_of(20) + pitch, view.bottom);

  // One notch of 120 moves three lines, 12 to 9, and the centre follows, 9 + 4 = 13.
  SendMessageW(window().hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  EXPECT_EQ(window().log().FirstVisibleLine(), 9);
  EXPECT_EQ(window().thumb().centre_line, 13u);
  // The distance is the signed high word, so -240 is cut to a WORD first. Two notches would lead
  // from 9 to 15, but 12 is the last allowed first line.
  SendMessageW(window().hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), 0);
  EXPECT_EQ(window().log().FirstVisibleLine(), 12);  // six down, held at the end
}

TEST_F(WinWindowTest, KeysOnTheLogScrollItAndTheThumbFollows) {
  AddLines(40);
  HWND log = window().log().hwnd();
  SetFocus(log);
  const int end = window().log().FirstVisibleLine();
  PostMessageW(log, WM_KEYDOWN, VK_HOME, 0);  // Ctrl is not held: the line's start
  PostMessageW(log, WM_KEYDOWN, VK_PRIOR, 0);
  PostMessageW(log, WM_KEYDOWN, VK_PRIOR, 0);
  Pump();
  PostMessageW(window().hwnd(), WM_NULL, 0, 0);  // the check runs before each message
  Pump();
  const int first = window().log().FirstVisibleLine();
  // The length of a page is left to the control, so only the direction is checked; the thumb must
  // then sit four lines below whatever line came first.
  EXPECT_LT(first, end);
  EXPECT_EQ(window().thumb().centre_line, static_cast<unsigned>(first + 4));
}

TEST_F(WinWindowTest, DraggingTheThumbScrollsTheLog) {
  AddLines(99);  // 100 lines
  HWND thumb = Item(kIdThumb);
  SendMessageW(thumb, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(6, 50));
  EXPECT_EQ(window().log().FirstVisibleLine(), 91);  // a press alone scrolls nothing
  SendMessageW(thumb, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(6, 42));
  EXPECT_EQ(window().log().FirstVisibleLine(), 46);  // line 50 under the pointer is the centre
  EXPECT_EQ(window().thumb().centre_line, 50u);
  SendMessageW(thumb, WM_LBUTTONUP, 0, MAKELPARAM(6, 42));
  EXPECT_FALSE(window().thumb().Dragging());
}

TEST_F(WinWindowTest, CopyAllCopiesTheWholeLog) {
  AddLines(12);
  bool offered = false;
  // The hook takes the place of the popup menu, which would wait for a person; returning true
  // chooses the item.
  window().log().choose_copy_all = [&](HMENU menu) {
    wchar_t text[64] = {};
    GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
    offered = std::wstring(text) == L"Copy All";
    return true;
  };
  SendMessageW(window().log().hwnd(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
  EXPECT_TRUE(offered);
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  // The clipboard keeps ownership of the handle, so the text is copied out while it is locked and
  // the handle is only unlocked, never freed.
  std::wstring copied = data ? static_cast<const wchar_t*>(GlobalLock(data)) : L"";
  if (data) GlobalUnlock(data);
  CloseClipboard();
  EXPECT_EQ(copied.rfind(L"line 0\r\nline 1\r\n", 0), 0u) << platform::win32::ToUtf8(copied);
  EXPECT_NE(copied.find(L"line 11"), std::wstring::npos);
}

// The menu's items as the window system holds them: "*" for a check, "-" for graying.
std::vector<std::wstring> Shown(HMENU menu) {
  std::vector<std::wstring> shown;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, i, text, 128, MF_BYPOSITION);
    const UINT state = GetMenuState(menu, i, MF_BYPOSITION);
    if (state & MF_SEPARATOR) {
      shown.push_back(L"");
      continue;
    }
    shown.push_back(std::wstring(state & MF_CHECKED ? L"*" : L"") +
                    (state & MF_GRAYED ? L"-" : L"") + text);
  }
  return shown;
}

TEST_F(WinWindowTest, TheOptionsMenuOpensOnTheRightButtonsReleaseInItsBand) {
  int menus = 0;
  std::vector<std::wstring> items, skins;
  // The hook records the menu in place of showing it, and its 0 chooses no command, so opening the
  // menu has no further effect.
  window().choose_menu_command = [&](HMENU menu, const OptionsMenu&) {
    ++menus;
    items = Shown(menu);
    skins = Shown(GetSubMenu(menu, 0));
    return 0;
  };
  HWND hwnd = window().hwnd();
  SendMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(300, 100));
  EXPECT_EQ(menus, 0);
  SendMessageW(hwnd, WM_RBUTTONUP, 0, MAKELPARAM(300, 100));
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(items, (std::vector<std::wstring>{L"Skins", L"*-Default Skin", L"-Random Skin", L"",
                                              L"Dedicated Internet Connection",
                                              L"Save Downloaded Patch Files"}));
  EXPECT_EQ(skins, (std::vector<std::wstring>{L"-No skins available"}));
  SendMessageW(hwnd, WM_RBUTTONUP, 0, MAKELPARAM(300, 20));                // the drag band
  SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), -1);  // the keyboard's key
  EXPECT_EQ(menus, 1);
  // Row 25 starts a move under the left button yet opens the menu under the right one, while row
  // 20 does not: the two bands overlap.
  SendMessageW(hwnd, WM_RBUTTONUP, 0, MAKELPARAM(300, 25));
  EXPECT_EQ(menus, 2);
}

TEST_F(WinWindowTest, ASkinCoversTheWindowAndABadOneLeavesTheBuiltInBackground) {
  PutSkin("green.bmp", 618, 447, 0x008000);
  Put("utils/vxupdateskins/text.bmp", "not a picture");
  window().choose_menu_command = [](HMENU, const OptionsMenu& menu) {
    // The skin is looked up by name because its index, and so its command number, depends on what
    // else the folder holds.
    for (size_t i = 0; i < menu.skin_files.size(); ++i) {
      if (menu.skin_files[i] == "green.bmp") return kCmdFirstSkin + static_cast<int>(i);
    }
    return 0;
  };
  window().OpenOptionsMenu({300, 100}, {0, 0});
  EXPECT_TRUE(window().HasSkin());
  EXPECT_FALSE(window().BuiltInShown());
  EXPECT_EQ(PixelOf(window().hwnd(), 300, 100), 0x008000u);
  EXPECT_EQ(Setting("Skin"), "green.bmp");
  // A failed load also drops the skin shown before, rather than keeping green.bmp.
  EXPECT_FALSE(window().LoadSkinBitmap("utils\\vxupdateskins\\text.bmp"));
  EXPECT_FALSE(window().HasSkin());
}

TEST_F(WinWindowTest, LinkLabelsComeFromTheConfigurationFile) {
  Put("utils/updaterconfig.txt",
      "[Text]\nlink0=Support\nlink1=Forum\n[URL]\nlink0=http://support.example/\n"
      "link1=file:///etc/passwd\n[Left]\nlink0=400\nlink1=500\n[Top]\nlink0=10\nlink1=12\n"
      "[BGColor]\nlink1=0,0,0\n");
  g_LinksNeedRefresh = true;
  window().RefreshDynamicLinks();
  ASSERT_EQ(window().links().size(), 2u);
  CColorStatic& support = *window().links()[0];
  EXPECT_EQ(support.Text(), L"Support");
  const RECT place = RectOf(support.hwnd());
  EXPECT_EQ(place.left, 400);
  EXPECT_EQ(place.top, 10);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(support.hwnd(), WM_GETFONT, 0, 0));
  LOGFONTW made{};
  GetObjectW(font, sizeof made, &made);
  EXPECT_TRUE(made.lfUnderline);
  EXPECT_EQ(place.right - place.left, TextExtent(font, L"Support").cx);
  EXPECT_EQ(support.Cursor(), LoadCursorW(nullptr, IDC_HAND));
  EXPECT_TRUE(support.Transparent());
  // link1 has a [BGColor] entry and link0 has none; the entry is what makes a label opaque, even
  // when the colour is black.
  EXPECT_FALSE(window().links()[1]->Transparent());
  SendMessageW(support.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  SendMessageW(window().links()[1]->hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  EXPECT_EQ(shell_.opened, (std::vector<std::string>{"http://support.example/"}));

  // Nothing happens until the flag is set again; then the labels are replaced.
  Put("utils/updaterconfig.txt",
      "[Text]\nlink0=News\n[URL]\nlink0=http://n/\n[Left]\nlink0=1\n[Top]\nlink0=1\n");
  window().RefreshDynamicLinks();
  EXPECT_EQ(window().links().size(), 2u);
  g_LinksNeedRefresh = true;
  Pump();  // the message loop refreshes them before its next message
  PostMessageW(window().hwnd(), WM_NULL, 0, 0);
  Pump();
  ASSERT_EQ(window().links().size(), 1u);
  EXPECT_EQ(window().links()[0]->Text(), L"News");
}

TEST_F(WinWindowTest, JapaneseGetsAFaceThatShowsIt) {
  // The question marks leave no usable face name, so the face has to be found from the charset,
  // 128.
  ASSERT_TRUE(window().CreateLanguageFont({20, 400, 128, "MS ????"}));
  window().UseLanguageFont();
  window().SetLogCharset(128);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(Item(kIdUpdate), WM_GETFONT, 0, 0));
  const std::wstring face = FaceOf(font);
  EXPECT_EQ(face, FaceForCharset(128));
  EXPECT_FALSE(face.empty());
  EXPECT_EQ(HeightOf(font), 20);
  // The face has the caption's glyphs.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  const std::wstring caption = platform::win32::ToUtf16(kJapaneseUpdate);
  std::vector<WORD> glyphs(caption.size());
  // The flag makes missing glyphs come back as 0xFFFF instead of the font's default glyph, which
  // is what the loop below looks for.
  GetGlyphIndicesW(dc, caption.c_str(), static_cast<int>(caption.size()), glyphs.data(),
                   GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  for (WORD glyph : glyphs) EXPECT_NE(glyph, 0xFFFF);
  EXPECT_EQ(window().DialogFaceOfLanguage(), face);
  EXPECT_FALSE(window().CreateLanguageFont({20, 400, 77, "none"}));
}

TEST_F(WinWindowTest, AStoredPlaceOutsideTheWorkAreaCentresTheWindow) {
  SetSetting("Window Position", "5000,5000");
  SetSetting("Window Size", "100,100");
  window().RestoreWindowPlacement();
  RECT frame{};
  GetWindowRect(window().hwnd(), &frame);
  // On a screen of 1024 by 768, for example, the 618 by 447 window goes to (1024 - 618) / 2 = 203
  // and (768 - 447) / 2 = 160.
  EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - kWindowWidth) / 2);
  EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - kWindowHeight) / 2);
  EXPECT_EQ(frame.right - frame.left, kWindowWidth);

  SetSetting("Window Position", "10,20");
  window().RestoreWindowPlacement();
  GetWindowRect(window().hwnd(), &frame);
  EXPECT_EQ(frame.left, 10);
  EXPECT_EQ(frame.top, 20);
  SetWindowPos(window().hwnd(), nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  window().SaveWindowPlacement();
  EXPECT_EQ(Setting("Window Position"), "30,40");
  EXPECT_EQ(Setting("Window Size"), "618,447");
}

}  // namespace
}  // namespace vx::ui
