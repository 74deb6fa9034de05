// The skinned main window: a frameless 618 x 447 window whose surface is a
// background picture, with the status and version lines, the log view and its
// thumb, the two progress bars, the Update and Cancel/Close buttons, the
// minimize and close buttons and the publisher's link labels.
//
// It is the updater's window (UpdaterWindow): every operation may be called
// from the worker thread and has taken visible effect when it returns.
// The user-interface thread creates it and runs its event handlers.
#pragma once

#include <QEventLoop>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "records/window.h"
#include "ui/qt/controls.h"
#include "ui/qt/rich_edit.h"
#include "ui/window/skins.h"
#include "ui/window/ui_thread.h"

namespace vx::ui {

// What the window's buttons do; the program binds them to the session.
struct WindowActions {
  std::function<void()> update;  // the Update button
  std::function<void()> close;   // Cancel/Close, the close button, Escape
};

class CUpdaterDlg : public QWidget, public UpdaterWindow, public BackgroundSurface {
 public:
  CUpdaterDlg();
  ~CUpdaterDlg() override;
  void SetActions(WindowActions actions) { actions_ = std::move(actions); }

  // Runs `startup` (the start-up sequence, with this window set up), then shows
  // the window and handles its events until EndWindow.
  void RunModal(const std::function<void()>& startup);
  // Runs `call` on the user-interface thread and waits for it, from any thread.
  void RunOnUiThread(const std::function<void()>& call) { ui_.Run(call); }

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
  void OpenOptionsMenu(const QPoint& client, const QPoint& screen);
  // Tests choose instead of a person: given the menu, the command to run.
  std::function<int(const OptionsMenu&)> choose_menu_command;

  // Counts the moves the drag band started (the system does the moving).
  int moves_started() const { return moves_started_; }
  const std::vector<CColorStatic*>& links() const { return links_; }
  bool HasSkin() const { return !skin_.isNull(); }
  bool BuiltInShown() const;
  bool Ended() const { return ended_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void PaintProgress(ProgressBar which, const ProgressNumbers& numbers) override;

 private:
  void CreateControls();
  void OnCommand(int id);
  void SyncThumbNow();
  void KeyboardCheck();
  void RefreshLinksNow();
  void DropLinks();
  void RequestClose();

  WindowActions actions_;
  UiThread ui_;
  QEventLoop loop_;
  bool ended_ = false;

  QLabel* background_ = nullptr;
  CColorStatic* status_ = nullptr;
  CColorStatic* version_ = nullptr;
  CColorButton* update_ = nullptr;
  CColorButton* cancel_ = nullptr;
  CColorButton* scroll_up_ = nullptr;
  CColorButton* scroll_down_ = nullptr;
  CImageButton* minimize_ = nullptr;
  CImageButton* close_ = nullptr;
  CCustomRichEdit* log_ = nullptr;
  CScrollBarThumb* thumb_ = nullptr;
  CCustomProgressBar* overall_ = nullptr;
  CCustomProgressBar* current_ = nullptr;
  std::vector<CColorStatic*> links_;

  QPixmap skin_;
  std::optional<QFont> language_font_;
  QString charset_family_;
  int last_first_visible_ = -1;
  bool refresh_posted_ = false;
  int moves_started_ = 0;
  std::optional<QPoint> manual_move_;  // where a move without the system's help began
};

}  // namespace vx::ui
