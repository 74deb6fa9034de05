// The offer dialog and the message boxes on Win32, answered as a person would.
#include "ui/win32/dialogs.h"

#include <gtest/gtest.h>

#include "content/optional_content.h"
#include "platform/win32/utf16.h"
#include "records/installation_context.h"
#include "records/message_text.h"
#include "tests/windows/window/window_test_support.h"
#include "ui/window/dialog_units.h"
#include "ui/window/fonts.h"

namespace vx::ui {
namespace {

using testing::TextOf;
using testing::WhenDialogShows;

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

// SendMessageW returns after the button has handled the click, so a tick is in place before the
// next click in the same callback.
void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
// The key is posted, not sent: a dialog's loop turns Enter and Escape into commands while taking
// messages from the queue, and a sent message would bypass that step.
void Key(HWND dialog, WPARAM key) {
  PostMessageW(GetFocus() ? GetFocus() : dialog, WM_KEYDOWN, key, 0);
}

class WinOfferTest : public testing::WindowLogicTest {
 protected:
  ContentOfferAnswer Ask(const ContentOffer& offer, std::function<void(HWND)> act,
                         std::wstring face = {}) {
    WhenDialogShows(std::move(act));
    COptionalContentDialog dialog(nullptr, offer, std::move(face));
    return dialog.Ask();
  }
};

TEST_F(WinOfferTest, TickedThenWebPageOpensItDeclinesAndSilences) {
  const ContentOfferAnswer answer = Ask(Offer(), [](HWND d) {
    Click(d, kOfferNeverNotify);
    Click(d, kOfferWeb);
  });
  // Opening the page still counts as declining: 2 is also the result of Escape, and 1 is that of
  // accepting.
  EXPECT_EQ(answer.result, 2);
  EXPECT_EQ(answer.never_notify, 1);
  EXPECT_EQ(shell_.opened, (std::vector<std::string>{"http://content.example/pack"}));
}

// The two clicks toggle the tick on and off again, so the answer must carry the state at closing,
// not the fact of a click.
TEST_F(WinOfferTest, TickedAndUntickedBeforeAcceptingIsNotSilenced) {
  const ContentOfferAnswer answer = Ask(Offer(), [](HWND d) {
    Click(d, kOfferNeverNotify);
    Click(d, kOfferNeverNotify);
    Click(d, kOfferAccept);
  });
  EXPECT_EQ(answer.result, 1);
  EXPECT_EQ(answer.never_notify, 0);
}

TEST_F(WinOfferTest, EnterAcceptsEscapeAndTheCloseBoxDecline) {
  EXPECT_EQ(Ask(Offer(), [](HWND d) { Key(d, VK_RETURN); }).result, 1);
  EXPECT_EQ(Ask(Offer(), [](HWND d) { Key(d, VK_ESCAPE); }).result, 2);
  const ContentOfferAnswer closed = Ask(Offer(), [](HWND d) {
    Click(d, kOfferNeverNotify);
    // WM_SYSCOMMAND with SC_CLOSE is what the title bar's close box produces. The tick made just
    // before must survive this way out too.
    PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  EXPECT_EQ(closed.result, 2);
  EXPECT_EQ(closed.never_notify, 1);
}

// An address that is not a web page changes only the opening; the button still ends the dialog as
// a decline.
TEST_F(WinOfferTest, OnlyAWebPageIsOpened) {
  EXPECT_EQ(
      Ask(Offer("file:///c:/windows/system32/cmd.exe"), [](HWND d) { Click(d, kOfferWeb); }).result,
      2);
  EXPECT_TRUE(shell_.opened.empty());
}

TEST_F(WinOfferTest, TheTemplateLaysOutTheOffersTextsInDialogUnits) {
  Ask(Offer(), [](HWND d) {
    EXPECT_EQ(TextOf(d), L"Vexmoor 2");
    RECT client{};
    GetClientRect(d, &client);
    EXPECT_EQ(client.right, 340);
    EXPECT_EQ(client.bottom, 180);
    for (const TemplateItem& item : kOfferItems) {
      HWND control = GetDlgItem(d, item.id);
      RECT r{};
      GetWindowRect(control, &r);
      // Two points are mapped at once, turning the screen rectangle into the dialog's client
      // coordinates, the ones DialogUnitsToPixels yields.
      MapWindowPoints(HWND_DESKTOP, d, reinterpret_cast<POINT*>(&r), 2);
      const PixelRect want = DialogUnitsToPixels(item.rect);
      EXPECT_EQ(r.left, want.left) << item.id;
      EXPECT_EQ(r.top, want.top) << item.id;
      EXPECT_EQ(r.right - r.left, want.width) << item.id;
    }
    EXPECT_EQ(TextOf(GetDlgItem(d, kOfferAccept)), L"Get It Now");
    EXPECT_EQ(TextOf(GetDlgItem(d, kOfferTimeLine)), L"Estimated time to download at 56K: 30 min");
    EXPECT_EQ(GetFocus(), GetDlgItem(d, kOfferAccept));
    // DM_GETDEFID returns the default button's id in the low word and a flag in the high word,
    // hence LOWORD.
    EXPECT_EQ(LOWORD(SendMessageW(d, DM_GETDEFID, 0, 0)), kOfferAccept);
    PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
  });
}

// The Japanese offer: the template's own 8-point font in the language's face
// (not the main window's language font), and every button shows its whole
// caption.
TEST_F(WinOfferTest, TheJapaneseOfferFitsItsTemplate) {
  g_install.LanguageOffset = 1400;  // the Japanese block
  OptionalContentEntry entry;
  entry.package_name = "The Ruins of Tharn";
  entry.size_text = "12 MB";
  entry.time_text = "35 minutes";
  const ContentOffer offer = BuildContentOffer(entry);
  ASSERT_EQ(offer.accept_text, "今すぐダウンロード");
  const std::wstring face = FaceForCharset(128);
  ASSERT_FALSE(face.empty());
  // The checks live in the callback, so this flag shows that they ran at all.
  bool looked = false;
  Ask(
      offer,
      [&](HWND d) {
        looked = true;
        HFONT own = reinterpret_cast<HFONT>(SendMessageW(d, WM_GETFONT, 0, 0));
        EXPECT_EQ(FaceOf(own), face);
        EXPECT_EQ(HeightOf(own), DialogFontHeight());  // 8 points
        for (int id : {kOfferAccept, kOfferWeb, kOfferDecline}) {
          HWND button = GetDlgItem(d, id);
          HFONT font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
          EXPECT_EQ(FaceOf(font), face);
          RECT room{};
          GetClientRect(button, &room);
          const std::wstring caption = TextOf(button);
          // The caption and the button's 3-pixel edges on either side.
          EXPECT_LE(TextExtent(font, caption).cx + 6, room.right)
              << platform::win32::ToUtf8(caption);
          EXPECT_LE(LineHeightOf(font) + 4, room.bottom);
        }
        PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
      },
      face);
  EXPECT_TRUE(looked);
}

class WinMessageBoxTest : public testing::WindowLogicTest {
 protected:
  // The buttons' captions, and the answer to `key` (0: a click on the first).
  MessageBoxResult Ask(MessageBoxButtons buttons, WPARAM key, std::vector<std::wstring>* shown) {
    // Copies the key and the pointer; the vector must outlive the box, which it does because
    // RunMessageBox blocks. Captions are appended, so a caller that compares them clears the
    // vector between calls.
    WhenDialogShows([=](HWND d) {
      // Siblings come in z-order, which for a dialog's controls is their creation order, so
      // captions are collected from the first button on.
      for (HWND child = GetWindow(d, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[16] = {};
        GetClassNameW(child, name, 16);
        if (lstrcmpiW(name, L"Button") == 0) shown->push_back(TextOf(child));
      }
      if (key) {
        PostMessageW(GetFocus(), WM_KEYDOWN, key, 0);
      } else {
        SendMessageW(GetFocus(), BM_CLICK, 0, 0);
      }
    });
    return RunMessageBox(nullptr, "Update the game now?", "VXUpdate", buttons,
                         MessageBoxIcon::kQuestion, {});
  }
};

// Escape depends on the button set: it answers kNo for Yes/No, kOk when OK is the only button, and
// kCancel for OK/Cancel.
TEST_F(WinMessageBoxTest, ButtonsSpeakTheCataloguesLanguageAndEscapeAnswersAsTheBoxSays) {
  std::vector<std::wstring> shown;
  g_install.LanguageOffset = 400;
  EXPECT_EQ(Ask(MessageBoxButtons::kYesNo, VK_ESCAPE, &shown), MessageBoxResult::kNo);
  EXPECT_EQ(shown, (std::vector<std::wstring>{L"Ja", L"Nein"}));
  shown.clear();
  g_install.LanguageOffset = 1600;
  EXPECT_EQ(Ask(MessageBoxButtons::kRetryCancel, 0, &shown), MessageBoxResult::kRetry);
  EXPECT_EQ(shown, (std::vector<std::wstring>{L"Повторить", L"Отмена"}));
  shown.clear();
  g_install.LanguageOffset = 0;
  EXPECT_EQ(Ask(MessageBoxButtons::kOk, VK_ESCAPE, &shown), MessageBoxResult::kOk);
  EXPECT_EQ(Ask(MessageBoxButtons::kYesNoCancel, VK_RETURN, &shown), MessageBoxResult::kYes);
  EXPECT_EQ(Ask(MessageBoxButtons::kOkCancel, VK_ESCAPE, &shown), MessageBoxResult::kCancel);
}

// A worker's box through the main window: its text in English where the
// Russian block lacks the message, its buttons in Russian, and the worker's
// call returns with the answer.
class WinWorkerBoxTest : public testing::Win32WindowTest {};

TEST_F(WinWorkerBoxTest, AMessageTheLanguageLacksIsAskedInEnglishWithItsButtons) {
  g_install.LanguageOffset = 1600;
  std::wstring text;
  std::vector<std::wstring> buttons;
  // Armed on this thread although a worker asks, because the search looks only at the calling
  // thread's windows; the box is found only if it is shown on the user-interface thread.
  WhenDialogShows([&](HWND d) {
    for (HWND child = GetWindow(d, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      wchar_t name[16] = {};
      GetClassNameW(child, name, 16);
      if (lstrcmpiW(name, L"Button") == 0) buttons.push_back(TextOf(child));
      // 0xFFFF is -1 as a 16-bit id, the customary id for a label nothing refers to; here it picks
      // out the message text.
      if (GetDlgCtrlID(child) == 0xFFFF) text = TextOf(child);
    }
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
  });
  // Starts as a value other than the expected kNo, so a call that left it unset would fail the
  // check.
  MessageBoxResult answer = MessageBoxResult::kOk;
  OnWorker([&] {
    answer = window().ShowMessageBox(GetBoxMessageText(2060), "VXUpdate", MessageBoxButtons::kYesNo,
                                     MessageBoxIcon::kError);
  });
  EXPECT_EQ(answer, MessageBoxResult::kNo);
  EXPECT_EQ(text, L"System Failed to update properly. (Patching failed.)");
  EXPECT_EQ(buttons, (std::vector<std::wstring>{L"Да", L"Нет"}));
}

}  // namespace
}  // namespace vx::ui
