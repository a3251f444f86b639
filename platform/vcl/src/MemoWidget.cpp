/*
 * Paints a memo and turns its key presses into calls on it; text, lines and caret position stay in
 * the TMemo. Painting places each byte by a cached table of advances, and the caret is measured
 * with the same table, so it lines up with the text. Focus changes repaint the widget and reach
 * the memo as DoEnter and DoExit. Handlers that use the memo first test Control() for null.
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

using vcl_gui::IsBlank;
using vcl_gui::kMemoBorder;
using vcl_gui::kMemoMargin;

TMemoWidget::TMemoWidget() {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setCursor(Qt::IBeamCursor);
}

const std::array<int, 256>& TMemoWidget::Advances() {
  // Measuring 256 characters for each paint would be wasteful, so the table is rebuilt only when
  // the widget's font differs from the one it was made for.
  if (!FAdvancesValid || FAdvanceFont != font()) {
    const QFontMetrics Metrics(font());
    const int Space = Metrics.horizontalAdvance(QLatin1Char(' '));
    for (int Byte = 0; Byte < 256; ++Byte) {
      const char Ch = static_cast<char>(static_cast<unsigned char>(Byte));
      FAdvances[static_cast<std::size_t>(Byte)] =
          IsBlank(Ch) ? Space : Metrics.horizontalAdvance(vcl_gui::FromAnsi(Ch));
    }
    FAdvanceFont = font();
    FAdvancesValid = true;
  }
  return FAdvances;
}

void TMemoWidget::focusInEvent(QFocusEvent* Event) {
  QWidget::focusInEvent(Event);
  // The caret is drawn only with focus, so gaining or losing it needs a repaint.
  update();
  if (auto* Memo = static_cast<TMemo*>(Control())) {
    Memo->DoEnter();
  }
}

void TMemoWidget::focusOutEvent(QFocusEvent* Event) {
  QWidget::focusOutEvent(Event);
  update();
  if (auto* Memo = static_cast<TMemo*>(Control())) {
    Memo->DoExit();
  }
}

void TMemoWidget::mousePressEvent(QMouseEvent* Event) {
  // Takes the focus before the press is passed on to the base class.
  setFocus(Qt::MouseFocusReason);
  TVclWidget::mousePressEvent(Event);
}

void TMemoWidget::paintEvent(QPaintEvent*) {
  auto* Memo = static_cast<TMemo*>(Control());
  if (Memo == nullptr) {
    return;
  }
  QPainter Painter(this);
  Painter.fillRect(rect(), vcl_gui::ToQColor(Memo->Color()));
  vcl_gui::DrawBevel(Painter, rect(), false, kMemoBorder);
  const QRect Client = rect().adjusted(kMemoBorder + kMemoMargin, kMemoBorder,
                                       -kMemoBorder - kMemoMargin, -kMemoBorder);
  Painter.setClipRect(Client);
  Painter.setPen(vcl_gui::ToQColor(Memo->Font().Color()));
  const QFontMetrics Metrics(font());
  const int LineHeight = Metrics.height();
  const int Count = std::max(1, Memo->LineCount() + 1);
  for (int Index = 0; Index < Count; ++Index) {
    const int Y = Client.top() + Index * LineHeight;
    if (Y > Client.bottom()) {
      break;
    }
    const std::string Line = Memo->Line(Index);
    int X = Client.left();
    for (const char Byte : Line) {
      if (!IsBlank(Byte)) {
        // Drawn byte by byte so that positions follow the table and not Qt's own spacing of a
        // whole string. drawText expects the baseline, hence the ascent.
        Painter.drawText(X, Y + Metrics.ascent(), QString(vcl_gui::FromAnsi(Byte)));
      }
      X += Advances()[static_cast<unsigned char>(Byte)];
    }
  }
  if (hasFocus()) {
    int CaretLine = 0;
    int CaretColumn = 0;
    Memo->CaretPosition(CaretLine, CaretColumn);
    const std::string Line = Memo->Line(CaretLine);
    int X = Client.left();
    // Sums the advances in front of the caret: with 7 pixels per byte, column 3 lies 21 pixels
    // from the left edge. A column past the end of the line stops at its end.
    for (int I = 0; I < CaretColumn && I < static_cast<int>(Line.size()); ++I) {
      X += Advances()[static_cast<unsigned char>(Line[static_cast<std::size_t>(I)])];
    }
    const int Y = Client.top() + CaretLine * LineHeight;
    Painter.fillRect(X, Y, 1, LineHeight, vcl_gui::ToQColor(Memo->Font().Color()));
  }
}

void TMemoWidget::keyPressEvent(QKeyEvent* Event) {
  auto* Memo = static_cast<TMemo*>(Control());
  if (Memo == nullptr) {
    QWidget::keyPressEvent(Event);
    return;
  }
  switch (Event->key()) {
    case Qt::Key_Left:
      // Not clamped here: at the start of the text SetSelStart receives -1, and Right can pass a
      // position beyond the end.
      Memo->SetSelStart(Memo->SelStart() - 1);
      return;
    case Qt::Key_Right:
      Memo->SetSelStart(Memo->SelStart() + 1);
      return;
    case Qt::Key_Home:
      // Home and End go to the ends of the whole text, not of the current line.
      Memo->SetSelStart(0);
      return;
    case Qt::Key_End:
      Memo->SetSelStart(static_cast<int>(Memo->Text().size()));
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Memo->TypeChar('\r');
      return;
    case Qt::Key_Backspace:
      Memo->TypeChar('\b');
      return;
    case Qt::Key_Escape:
      Memo->TypeChar('\x1B');
      return;
    default:
      break;
  }
  const QString Text = Event->text();
  char Byte = 0;
  // Only a single character that converts to an ANSI byte is typed; other keys go to QWidget,
  // which can pass them on to the parent.
  if (Text.size() == 1 && vcl_gui::ToAnsi(Text.at(0), Byte)) {
    Memo->TypeChar(Byte);
    return;
  }
  QWidget::keyPressEvent(Event);
}
