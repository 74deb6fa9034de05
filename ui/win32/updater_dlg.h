// The skinned main window on Win32: a frameless 618 x 447 window whose surface
// is a background picture, with the status and version lines, the log view and
// its thumb, the two progress bars, the Update and Cancel/Close buttons, the
// minimize and close buttons and the publisher's link labels.
//
// It is the updater's window (UpdaterWindow): every operation may be called
// from the worker thread and has taken visible effect when it returns. The
// thread that creates it is its user-interface thread, which must run its
// message loop (RunModal) for the worker's calls to be carried out.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "records/window.h"
#include "ui/win32/controls.h"
#include "ui/win32/rich_edit.h"
#include "ui/window/skins.h"
#include "ui/window/ui_thread.h"

namespace vx::ui {

// What the window's buttons do; the program binds them to the session.
struct WindowActions {
  std::function<void()> update;  // the Update button
  std::function<void()> close;   // Cancel/Close, the close button, Escape
};

// The options menu as a popup menu of the window system (the caller destroys it).
HMENU MakePopupMenu(const OptionsMenu& menu);

class CUpdaterDlg : public UpdaterWindow, public BackgroundSurface {
 public:
  CUpdaterDlg();
  ~CUpdaterDlg() override;
  CUpdaterDlg(const CUpdaterDlg&) = delete;
  CUpdaterDlg& operator=(const CUpdaterDlg&) = delete;

  void SetActions(WindowActions actions) { actions_ = std::move(actions); }
  HWND hwnd() const { return hwnd_; }

  // Runs `startup` (the start-up sequence, with this window set up), then shows
  // the window and handles its messages until EndWindow.
  void RunModal(const std::function<void()>& startup);
  // Runs `call` on the user-interface thread and waits for it, from any thread.
  void RunOnUiThread(const std::function<void()>& call) { ui_.Run(call); }
  // Handles the messages waiting now, as the message loop would.
  void HandlePendingMessages();

  // --- UpdaterWindow ---
  void AppendLogLine(std::string_view line, uint32_t colour) override;
  void SyncLogThumb() override;
  void SetLogCharset(int charset) override;
  bool CreateLanguageFont(const LanguageFont& font) override;
  void UseLanguageFont() override;
  void ReleaseLanguageFont() override;
  void SetTitle(std::string_view title) override;
  void SetStatusLine(std::string_view text) override;
  void SetVersionLine(std::string_view text) override;
  void SetUpdateButton(bool enabled, bool focused) override;
  void SetUpdateCaption(std::string_view caption) override;
  void SetCancelCaption(std::string_view caption) override;
  void FocusLog() override;
  MessageBoxResult ShowMessageBox(std::string_view text, std::string_view caption,
                                  MessageBoxButtons buttons, MessageBoxIcon icon) override;
  void PumpMessages() override;
  void EndWindow() override;
  ContentOfferAnswer OfferOptionalContent(const ContentOffer& offer) override;
  void RestoreWindowPlacement() override;
  void SaveWindowPlacement() override;
  void ChooseStartupBackground() override;
  void RefreshDynamicLinks() override;
  void ReleaseDynamicLinks() override;

  // --- BackgroundSurface (user-interface thread) ---
  bool LoadSkinBitmap(std::string_view path) override;
  void ShowBuiltInBackground(bool shown) override;
  void DiscardSkin() override;
  void RepaintWindow() override;

  // The options menu at a client position, as a right click there opens it.
  void OpenOptionsMenu(POINT client, POINT screen);
  // Tests choose instead of a person: given the popup menu the window made
  // and its content, the command to run.
  std::function<int(HMENU, const OptionsMenu&)> choose_menu_command;
  // Starts the window system's move of the window (the drag band); tests
  // count instead.
  std::function<void()> begin_move;

  // For tests: the controls, and the window's state.
  Control* ControlOf(int id) const;
  CCustomRichEdit& log() const { return *log_; }
  CScrollBarThumb& thumb() const { return *thumb_; }
  CColorStatic& status() const { return *status_; }
  const std::vector<std::unique_ptr<CColorStatic>>& links() const { return links_; }
  bool HasSkin() const { return static_cast<bool>(skin_); }
  bool BuiltInShown() const { return built_in_shown_; }
  bool Ended() const { return ended_; }
  HFONT WindowFont() const;
  // The face dialogs of this language use (empty: the dialog face).
  std::wstring DialogFaceOfLanguage() const;

 protected:
  void PaintProgress(ProgressBar which, const ProgressNumbers& numbers) override;

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  // Paints the window's own surface (black, frames, the skin, the built-in
  // picture) into `dc`, whose origin is the window's client origin.
  void PaintSurface(HDC dc) const;
  void PaintBeneathControl(HWND control, HDC dc) const;
  bool PreTranslate(const MSG& message);
  void OnCommand(int id);
  void SyncThumbNow();
  void KeyboardCheck();
  void RefreshLinksNow();
  void DropLinks();
  void RequestClose();
  void RepaintAll();

  WindowActions actions_;
  HWND hwnd_ = nullptr;
  DWORD thread_id_ = 0;
  UiThread ui_;
  bool ended_ = false;

  Font dialog_font_;
  Font language_font_;
  bool language_font_used_ = false;
  Font line_font_;  // the status and version lines in the language's face
  std::wstring charset_face_;
  int charset_ = DEFAULT_CHARSET;
  HICON icon_large_ = nullptr, icon_small_ = nullptr;

  Bitmap background_;
  bool built_in_shown_ = true;
  Bitmap skin_;

  std::unique_ptr<CColorStatic> status_, version_;
  std::unique_ptr<CColorButton> update_, cancel_, scroll_up_, scroll_down_;
  std::unique_ptr<CImageButton> minimize_, close_;
  std::unique_ptr<CCustomRichEdit> log_;
  std::unique_ptr<CScrollBarThumb> thumb_;
  std::unique_ptr<CCustomProgressBar> overall_, current_;
  std::vector<std::unique_ptr<CColorStatic>> links_;

  int last_first_visible_ = -1;
};

}  // namespace vx::ui
