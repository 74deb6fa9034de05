/*
 * Keeps the log as a text document whose lines share one fixed height, so that pixels on the
 * hidden scroll bar convert to lines and back. ScrollLines moves the bar by whole lines within its
 * range; AppendLine, ScrollToEnd and the wheel go through it. A change of the bar's value calls
 * the handler given to OnScrolled, by which the owner can follow the position.
 */
#include "ui/qt/rich_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QWheelEvent>

#include "records/message_text.h"
#include "ui/window/layout.h"
#include "ui/qt/look.h"

namespace vx::ui {

CCustomRichEdit::CCustomRichEdit(QWidget* parent, int id, const QRect& rect) : QTextEdit(parent) {
  SetControlId(this, id);
  setGeometry(rect);
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setContextMenuPolicy(Qt::PreventContextMenu);
  setFont(DialogFont());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Base, Qt::black);
  palette.setColor(QPalette::Text, Qt::white);
  setPalette(palette);
  document()->setDocumentMargin(0);
  setViewportMargins(2, 0, 0, 0);
  QTextCursor start(document());
  QTextBlockFormat block;
  // Set on the first, empty block: the blocks that later newlines create take over its format, so
  // the height need not be set again for each line.
  block.setLineHeight(kLineHeight, QTextBlockFormat::FixedHeight);
  start.setBlockFormat(block);
  verticalScrollBar()->setSingleStep(kLineHeight);
  QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (on_scrolled_) on_scrolled_();
  });
}

void CCustomRichEdit::AppendLine(std::string_view text, uint32_t colour) {
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  QTextCharFormat format = end.charFormat();
  format.setForeground(ToQColor(colour));
  end.insertText(LabelText(text) + QLatin1Char('\n'), format);
  ScrollToEnd();
}

void CCustomRichEdit::ScrollToEnd() {
  ScrollLines(LineCount() - FirstVisibleLine() - kVisibleLogLines);
}

void CCustomRichEdit::SetFamily(const QString& family) {
  if (family.isEmpty()) return;
  QFont font = this->font();
  font.setFamilies({family});
  setFont(font);
  QTextCharFormat format;
  format.setFontFamilies(QStringList{family});
  QTextCursor all(document());
  all.select(QTextCursor::Document);
  all.mergeCharFormat(format);
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  end.mergeCharFormat(format);
}

void CCustomRichEdit::CopyAll() {
  selectAll();
  copy();
}

int CCustomRichEdit::LineCount() const {
  document()->documentLayout()->documentSize();  // lays out the whole text
  int lines = 0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    // A wrapped paragraph counts once for each row it fills; a block without laid-out rows still
    // counts as one.
    const QTextLayout* layout = block.layout();
    lines += layout && layout->lineCount() > 0 ? layout->lineCount() : 1;
  }
  return lines;
}

int CCustomRichEdit::FirstVisibleLine() const { return verticalScrollBar()->value() / kLineHeight; }

void CCustomRichEdit::ScrollLines(int lines) {
  QScrollBar* bar = verticalScrollBar();
  // Computed in 64 bits, so that a large line count cannot overflow before the clamp.
  const long long target = static_cast<long long>(bar->value()) + 1LL * lines * kLineHeight;
  bar->setValue(static_cast<int>(std::clamp<long long>(target, bar->minimum(), bar->maximum())));
}

void CCustomRichEdit::wheelEvent(QWheelEvent* event) {
  ScrollLines(WheelLines(event->angleDelta().y()));
  QTextEdit::wheelEvent(event);
}

void CCustomRichEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    QMenu menu(this);
    QAction* copy_all = menu.addAction(QString::fromStdString(GetMessageText(2123)));
    // exec blocks until the menu closes and returns null when it is dismissed, so nothing is
    // copied then.
    if (menu.exec(event->globalPosition().toPoint()) == copy_all) CopyAll();
  }
  QTextEdit::mousePressEvent(event);
}

}  // namespace vx::ui
