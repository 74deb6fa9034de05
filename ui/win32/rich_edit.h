// The log view: a read-only rich text control of coloured lines that shows
// exactly nine lines and counts and scrolls in lines; it has no scroll bar of
// its own (the window's thumb is one).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ui/win32/controls.h"

namespace vx::ui {

class CCustomRichEdit : public Control, public ScrolledLines {
 public:
  // `face`: the dialog's face, until a character set asks for another.
  CCustomRichEdit(HWND parent, int id, const RECT& rect, const std::wstring& face);

  // Appends one line in a colour at the end, keeping the user's selection,
  // and scrolls so that the last line is the last one visible.
  void AppendLine(std::string_view text, uint32_t colour);
  void ScrollToEnd();
  // Shows the whole text, and what comes later, in a face of a character set.
  void SetFace(const std::wstring& face, int charset);
  // Selects the whole text and copies it to the clipboard ("Copy All").
  void CopyAll();
  std::wstring Text() const;
  // Runs after the view scrolled by itself (wheel, keys).
  void OnScrolled(std::function<void()> handler) { on_scrolled_ = std::move(handler); }
  // Tests choose instead of a person: given the menu, whether "Copy All" was picked.
  std::function<bool(HMENU)> choose_copy_all;

  int LineCount() const override;
  int FirstVisibleLine() const override;
  void ScrollLines(int lines) override;

  static constexpr int kLineHeight = 13;

 protected:
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void ApplyCharFormat(bool whole_text, uint32_t colour);
  std::function<void()> on_scrolled_;
  std::wstring face_;
  int charset_ = DEFAULT_CHARSET;
};

}  // namespace vx::ui
