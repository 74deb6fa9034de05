// The log view: a read-only text view of coloured lines with a fixed line
// height, so that it shows exactly nine lines and counts and scrolls in
// lines; it has no scroll bar of its own (the window's thumb is one).
#pragma once

#include <QTextEdit>
#include <cstdint>
#include <functional>
#include <string_view>

#include "ui/qt/controls.h"

namespace vx::ui {

class CCustomRichEdit : public QTextEdit, public ScrolledLines {
 public:
  CCustomRichEdit(QWidget* parent, int id, const QRect& rect);

  // Appends one line in a colour at the end, keeping the user's selection,
  // and scrolls so that the last line is the last one visible.
  void AppendLine(std::string_view text, uint32_t colour);
  // Scrolls so that the last line is the last one visible. (A hidden view lays
  // out no text: the window does this again once it is shown.)
  void ScrollToEnd();
  // Shows the whole text, and what comes later, in a family of a character set.
  void SetFamily(const QString& family);
  // Selects the whole text and copies it to the clipboard ("Copy All").
  void CopyAll();
  // Runs after the view scrolled by itself (wheel, keys).
  void OnScrolled(std::function<void()> handler) { on_scrolled_ = std::move(handler); }

  int LineCount() const override;
  int FirstVisibleLine() const override;
  void ScrollLines(int lines) override;

  static constexpr int kLineHeight = 13;

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::function<void()> on_scrolled_;
};

}  // namespace vx::ui
