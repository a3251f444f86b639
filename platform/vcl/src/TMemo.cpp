#include <vcl/TMemo.h>

#include <vcl/TypInfo.h>

#include "Gui.h"
#include "Painting.h"
#include "VclWidget.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <array>

namespace {

constexpr int kBorder = 2;  // the sunken 3-D edge
constexpr int kMargin = 1;  // the formatting margin inside it, left and right
constexpr std::size_t kMaxLineRead = 4096;

bool IsBlank(char Byte) {
  return static_cast<unsigned char>(Byte) < 32;
}

class TMemoWidget final : public TVclWidget {
 public:
  TMemoWidget() {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setCursor(Qt::IBeamCursor);
  }

  // Advance of each byte in the widget's font; blanks (control bytes) are as wide as a space.
  const std::array<int, 256>& Advances() {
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

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override {
    QWidget::focusInEvent(Event);
    update();
    if (auto* Memo = static_cast<TMemo*>(Control())) {
      Memo->DoEnter();
    }
  }
  void focusOutEvent(QFocusEvent* Event) override {
    QWidget::focusOutEvent(Event);
    update();
    if (auto* Memo = static_cast<TMemo*>(Control())) {
      Memo->DoExit();
    }
  }
  void mousePressEvent(QMouseEvent* Event) override {
    setFocus(Qt::MouseFocusReason);
    TVclWidget::mousePressEvent(Event);
  }

 private:
  std::array<int, 256> FAdvances{};
  QFont FAdvanceFont;
  bool FAdvancesValid = false;
};

void TMemoWidget::paintEvent(QPaintEvent*) {
  auto* Memo = static_cast<TMemo*>(Control());
  if (Memo == nullptr) {
    return;
  }
  QPainter Painter(this);
  Painter.fillRect(rect(), vcl_gui::ToQColor(Memo->Color()));
  vcl_gui::DrawBevel(Painter, rect(), false, kBorder);
  const QRect Client = rect().adjusted(kBorder + kMargin, kBorder, -kBorder - kMargin, -kBorder);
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
      Memo->SetSelStart(Memo->SelStart() - 1);
      return;
    case Qt::Key_Right:
      Memo->SetSelStart(Memo->SelStart() + 1);
      return;
    case Qt::Key_Home:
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
  if (Text.size() == 1 && vcl_gui::ToAnsi(Text.at(0), Byte)) {
    Memo->TypeChar(Byte);
    return;
  }
  QWidget::keyPressEvent(Event);
}

}  // namespace

TMemo::TMemo(TComponent* AOwner)
    : TWinControl(AOwner, vcl_gui::MakeWidget<TMemoWidget>(), 185, 89), FLines(*this) {
  ClassInfo();
  SetColor(clWindow);
  SetTabStop(true);
}

TMemo::~TMemo() = default;

const TMetaClass& TMemo::ClassInfo() {
  static const TMetaClass& Info =
      TClassBuilder<TMemo, TWinControl>("TMemo")
          .Integer("Color", &TMemo::Color, &TMemo::SetColor, clWindow, ColorIdents())
          .Object("Lines", [](TMemo& Self) -> TStrings& { return Self.Lines(); })
          .Boolean("ReadOnly", &TMemo::ReadOnly, &TMemo::SetReadOnly, false)
          .Enumeration("ScrollBars", &TMemo::ScrollBars, &TMemo::SetScrollBars,
                       {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"}, ssNone)
          .Boolean("TabStop", &TMemo::TabStop, &TMemo::SetTabStop, true)
          .Boolean("WantReturns", &TMemo::WantReturns, &TMemo::SetWantReturns, true)
          .Boolean("WordWrap", &TMemo::WordWrap, &TMemo::SetWordWrap, true)
          .Register();
  return Info;
}

void TMemo::SetText(std::string Value) {
  FText = std::move(Value);
  FCaret = FText.size();
  Changed();
}

void TMemo::Clear() {
  SetText({});
}

void TMemo::SetWordWrap(bool Value) {
  if (Value != FWordWrap) {
    FWordWrap = Value;
    Changed();
  }
}

void TMemo::SetSelStart(int Value) {
  const int Size = static_cast<int>(FText.size());
  std::size_t Caret = static_cast<std::size_t>(std::clamp(Value, 0, Size));
  // The caret never sits between the CR and the LF of a line break.
  if (Caret > 0 && Caret < FText.size() && FText[Caret - 1] == '\r' && FText[Caret] == '\n') {
    Caret = Value < static_cast<int>(FCaret) ? Caret - 1 : Caret + 1;
  }
  FCaret = Caret;
  Invalidate();
}

int TMemo::WrapWidth() const {
  return std::max(0, Width() - 2 * (kBorder + kMargin));
}

void TMemo::Resize() {
  TWinControl::Resize();
  Changed();
}

void TMemo::FontChanged() {
  TWinControl::FontChanged();
  Changed();
}

void TMemo::Changed() {
  FLayoutValid = false;
  Invalidate();
}

void TMemo::Layout() const {
  if (FLayoutValid) {
    return;
  }
  FVisualLines.clear();
  LayoutFrom(0);
  FLayoutValid = true;
}

void TMemo::LayoutFrom(std::size_t LineStart) const {
  const auto& Advances = static_cast<TMemoWidget*>(Widget())->Advances();
  const int Limit = WrapWidth();
  while (true) {
    std::size_t LineEnd = FText.find("\r\n", LineStart);
    if (LineEnd == std::string::npos) {
      LineEnd = FText.size();
    }
    // One CR LF line, split into the parts that fit the wrap width.
    std::size_t Start = LineStart;
    do {
      std::size_t End = Start;
      int Width = 0;
      while (End < LineEnd) {
        const int Advance = Advances[static_cast<unsigned char>(FText[End])];
        if (FWordWrap && End > Start && Width + Advance > Limit) {
          break;
        }
        Width += Advance;
        ++End;
      }
      if (End < LineEnd) {
        // Break after the last blank that fits; blanks after the break hang at the line's end.
        std::size_t Break = End;
        while (Break > Start && FText[Break] != ' ' && FText[Break - 1] != ' ') {
          --Break;
        }
        if (Break > Start) {
          End = Break;
        }
        while (End < LineEnd && FText[End] == ' ') {
          ++End;
        }
      }
      FVisualLines.push_back(TVisualLine{Start, End - Start});
      Start = End;
    } while (Start < LineEnd);
    if (LineEnd == FText.size()) {
      break;
    }
    LineStart = LineEnd + 2;
  }
}

void TMemo::AppendText(const std::string& Bytes) {
  const bool AtLineStart =
      FText.empty() ||
      FText.compare(FText.size() - std::min<std::size_t>(2, FText.size()), 2, "\r\n") == 0;
  const std::size_t OldSize = FText.size();
  FText += Bytes;
  FCaret = FText.size();
  if (FLayoutValid && AtLineStart) {
    // The text so far ends where a line starts: its lines stay as they are, only the empty last
    // line gives way to what follows. A log that grows block by block costs what it adds.
    FVisualLines.pop_back();
    LayoutFrom(OldSize);
  } else {
    FLayoutValid = false;
  }
  Invalidate();
}

int TMemo::LineCount() const {
  Layout();
  int Count = static_cast<int>(FVisualLines.size());
  // The empty line after a final line break (or of an empty memo) is not counted.
  if (Count > 0 && FVisualLines.back().Length == 0) {
    --Count;
  }
  return Count;
}

std::string TMemo::Line(int Index) const {
  Layout();
  if (Index < 0 || Index >= static_cast<int>(FVisualLines.size())) {
    return {};
  }
  const TVisualLine& Part = FVisualLines[static_cast<std::size_t>(Index)];
  return FText.substr(Part.Start, std::min(Part.Length, kMaxLineRead));
}

void TMemo::CaretPosition(int& LineIndex, int& Column) const {
  Layout();
  LineIndex = 0;
  Column = 0;
  for (std::size_t I = 0; I < FVisualLines.size(); ++I) {
    const TVisualLine& Part = FVisualLines[I];
    const bool LastPartOfLine =
        I + 1 == FVisualLines.size() || FVisualLines[I + 1].Start != Part.Start + Part.Length;
    if (FCaret >= Part.Start && (FCaret < Part.Start + Part.Length ||
                                 (LastPartOfLine && FCaret == Part.Start + Part.Length))) {
      LineIndex = static_cast<int>(I);
      Column = static_cast<int>(FCaret - Part.Start);
      return;
    }
  }
}

void TMemo::TypeChar(char Key) {
  Key = DoKeyPress(Key);
  if (Key == 0 || FReadOnly) {
    return;
  }
  switch (Key) {
    case '\r':
      if (FWantReturns) {
        InsertAtCaret("\r\n");
      }
      return;
    case '\b':
      if (FCaret == 0) {
        return;
      }
      if (FCaret >= 2 && FText.compare(FCaret - 2, 2, "\r\n") == 0) {
        FText.erase(FCaret - 2, 2);
        FCaret -= 2;
      } else {
        FText.erase(FCaret - 1, 1);
        FCaret -= 1;
      }
      Changed();
      return;
    default:
      // Other control characters are not text an edit box takes from the keyboard.
      if (IsBlank(Key) && Key != '\t') {
        return;
      }
      InsertAtCaret(std::string(1, Key));
  }
}

void TMemo::InsertAtCaret(const std::string& Bytes) {
  FText.insert(FCaret, Bytes);
  FCaret += Bytes.size();
  Changed();
}
