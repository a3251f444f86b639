// A memo on Qt: the memo keeps its text, caret and wrapped lines; its widget paints them.
#include <vcl/TMemo.h>

#include <vcl/TypInfo.h>

#include "Gui.h"
#include "MemoWidget.h"

#include <QFontMetrics>
#include <QWidget>

#include <algorithm>

namespace {
// Lines[i] reads at most this many bytes of a line, as the memo's line buffer holds.
constexpr std::size_t kMaxLineRead = 4096;
}  // namespace

vcl::backend::TNativeControlPtr TMemo::MakeWidget(TMemo& Memo) {
  return vcl::detail::MakeWidget<vcl::detail::TMemoWidget>(Memo);
}

void TMemo::SetText(std::string Value) {
  FText = std::move(Value);
  FCaret = FText.size();
  Changed();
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
  return std::max(0, Width() - 2 * (vcl::detail::kMemoBorder + vcl::detail::kMemoMargin));
}

void TMemo::Resize() {
  TWinControl::Resize();
  Changed();
}

void TMemo::FontChanged() {
  TWinControl::FontChanged();
  FAdvancesValid = false;
  Changed();
}

const std::array<int, 256>& TMemo::Advances() const {
  if (!FAdvancesValid) {
    const QFontMetrics Metrics(Widget()->font());
    const int Space = Metrics.horizontalAdvance(QLatin1Char(' '));
    for (int Byte = 0; Byte < 256; ++Byte) {
      const char Ch = static_cast<char>(static_cast<unsigned char>(Byte));
      FAdvances[static_cast<std::size_t>(Byte)] =
          vcl::detail::IsBlank(Ch) ? Space : Metrics.horizontalAdvance(vcl::detail::FromAnsi(Ch));
    }
    FAdvancesValid = true;
  }
  return FAdvances;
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
  const std::array<int, 256>& Measured = Advances();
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
        const int Advance = Measured[static_cast<unsigned char>(FText[End])];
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
      if (vcl::detail::IsBlank(Key) && Key != '\t') {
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
