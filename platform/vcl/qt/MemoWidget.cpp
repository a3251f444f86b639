/*
 * Draws the memo and turns keys and focus changes into calls on it. No text or caret position is
 * kept here: each paint reads lines, advances and caret from the memo afresh, and the key handler
 * changes only the memo. Nothing here asks for a repaint after a key.
 */
#include "MemoWidget.h"

#include <vcl/TMemo.h>

#include "Gui.h"
#include "Painting.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <string>

namespace vcl::detail {

TMemoWidget::TMemoWidget(TMemo& Memo) : FMemo(Memo) {
  setFocusPolicy(Qt::StrongFocus);
  // Characters arrive as key events, which keyPressEvent turns into single bytes.
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setCursor(Qt::IBeamCursor);
}

void TMemoWidget::focusInEvent(QFocusEvent* Event) {
  QWidget::focusInEvent(Event);
  // The caret is painted only while the widget has focus, so gaining or losing it needs a repaint.
  update();
  if (Attached()) {
    FMemo.DoEnter();
  }
}

void TMemoWidget::focusOutEvent(QFocusEvent* Event) {
  QWidget::focusOutEvent(Event);
  update();
  if (Attached()) {
    FMemo.DoExit();
  }
}

void TMemoWidget::mousePressEvent(QMouseEvent* Event) {
  // Focus moves first, so the DoEnter it may cause runs before the base class handles the press.
  setFocus(Qt::MouseFocusReason);
  TVclWidget::mousePressEvent(Event);
}

void TMemoWidget::paintEvent(QPaintEvent*) {
  if (!Attached()) {
    return;
  }
  const TMemo& Memo = FMemo;
  const std::array<int, 256>& Advances = Memo.Advances();
  QPainter Painter(this);
  Painter.fillRect(rect(), ToQColor(Memo.Color()));
  DrawBevel(Painter, rect(), false, kMemoBorder);
  const QRect Client = rect().adjusted(kMemoBorder + kMemoMargin, kMemoBorder,
                                       -kMemoBorder - kMemoMargin, -kMemoBorder);
  Painter.setClipRect(Client);
  Painter.setPen(ToQColor(Memo.Font().Color()));
  const QFontMetrics Metrics(font());
  const int LineHeight = Metrics.height();
  // Asks for one index past LineCount(): with 3 lines, indexes 0 to 3, so Memo.Line must accept an
  // index equal to the count.
  const int Count = std::max(1, Memo.LineCount() + 1);
  for (int Index = 0; Index < Count; ++Index) {
    const int Y = Client.top() + Index * LineHeight;
    if (Y > Client.bottom()) {
      break;
    }
    const std::string Line = Memo.Line(Index);
    int X = Client.left();
    // Each byte is placed by the memo's own advance table, not by Qt's text layout, and the caret
    // below sums the same table. Advances of 7 and 5 put the third character at left + 12.
    for (const char Byte : Line) {
      if (!IsBlank(Byte)) {
        Painter.drawText(X, Y + Metrics.ascent(), QString(FromAnsi(Byte)));
      }
      X += Advances[static_cast<unsigned char>(Byte)];
    }
  }
  if (hasFocus()) {
    int CaretLine = 0;
    int CaretColumn = 0;
    Memo.CaretPosition(CaretLine, CaretColumn);
    const std::string Line = Memo.Line(CaretLine);
    int X = Client.left();
    for (int I = 0; I < CaretColumn && I < static_cast<int>(Line.size()); ++I) {
      X += Advances[static_cast<unsigned char>(Line[static_cast<std::size_t>(I)])];
    }
    const int Y = Client.top() + CaretLine * LineHeight;
    Painter.fillRect(X, Y, 1, LineHeight, ToQColor(Memo.Font().Color()));
  }
}

void TMemoWidget::keyPressEvent(QKeyEvent* Event) {
  if (!Attached()) {
    QWidget::keyPressEvent(Event);
    return;
  }
  TMemo& Memo = FMemo;
  switch (Event->key()) {
    case Qt::Key_Left:
      // The range is left to SetSelStart: at position 0 this passes -1.
      Memo.SetSelStart(Memo.SelStart() - 1);
      return;
    case Qt::Key_Right:
      Memo.SetSelStart(Memo.SelStart() + 1);
      return;
    case Qt::Key_Home:
      Memo.SetSelStart(0);
      return;
    case Qt::Key_End:
      Memo.SetSelStart(static_cast<int>(Memo.Text().size()));
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Memo.TypeChar('\r');
      return;
    case Qt::Key_Backspace:
      Memo.TypeChar('\b');
      return;
    case Qt::Key_Escape:
      Memo.TypeChar('\x1B');
      return;
    default:
      break;
  }
  const QString Text = Event->text();
  char Byte = 0;
  // The euro sign arrives as U+20AC and is typed as byte 0x80; a key with no text, such as Shift,
  // or a character outside Windows-1252 goes on to QWidget.
  if (Text.size() == 1 && ToAnsi(Text.at(0), Byte)) {
    Memo.TypeChar(Byte);
    return;
  }
  QWidget::keyPressEvent(Event);
}

}  // namespace vcl::detail
