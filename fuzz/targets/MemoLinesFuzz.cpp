// The memo's line model (what Lines shows and the probe reads) driven through the memo's public
// operations in arbitrary order: text set, lines added, characters typed at arbitrary caret
// positions, widths changed, wrapping switched. Properties after every step: Lines and the line
// model agree on the count, no line reads longer than 4096 bytes, an index outside reads empty,
// wrapped parts never add up to more than the text, and without wrapping the lines are exactly
// the text's CR LF lines.
#include "FuzzInput.h"
#include "FuzzTargets.h"

#include <vcl/Forms.h>
#include <vcl/StdCtrls.h>

#include <stdlib.h>

#include <string>

namespace fuzz {

namespace {

struct MemoBench {
  TForm* Form = nullptr;
  TMemo* Memo = nullptr;
};

// One form and memo for the whole run: Qt starts once per process, on its offscreen platform.
MemoBench& bench() {
  static MemoBench* Bench = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto* B = new MemoBench;
    B->Form = NewForm<TForm>(nullptr);
    B->Memo = new TMemo(B->Form);  // owned by the form
    B->Memo->SetParent(B->Form);
    return B;
  }();
  return *Bench;
}

void check(TMemo& Memo) {
  const int Count = Memo.LineCount();
  FUZZ_CHECK(Count >= 0);
  FUZZ_CHECK(Memo.Lines().Count() == Count);
  FUZZ_CHECK(Memo.Line(Count).empty() && Memo.Line(-1).empty());
  FUZZ_CHECK(Memo.SelStart() >= 0 &&
             static_cast<std::size_t>(Memo.SelStart()) <= Memo.Text().size());
  std::size_t Total = 0;
  bool AnyCut = false;
  std::string Joined;
  for (int I = 0; I < Count; ++I) {
    const std::string Line = Memo.Line(I);
    FUZZ_CHECK(Line.size() <= 4096);
    AnyCut = AnyCut || Line.size() == 4096;
    Total += Line.size();
    Joined += Line;
    if (I + 1 < Count) {
      Joined += "\r\n";
    }
  }
  FUZZ_CHECK(Total <= Memo.Text().size());
  if (!Memo.WordWrap() && !AnyCut) {
    const std::string& Text = Memo.Text();
    const bool EndsInCrLf = Text.size() >= 2 && Text.compare(Text.size() - 2, 2, "\r\n") == 0;
    FUZZ_CHECK(Joined + (EndsInCrLf ? "\r\n" : "") == Text);
  }
}

}  // namespace

void memo_lines(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  TMemo& Memo = *bench().Memo;
  Memo.SetWordWrap(true);
  Memo.SetBounds(0, 32, 469, 265);
  Memo.Clear();
  for (int Step = 0; Step < 24 && !in.empty(); ++Step) {
    switch (in.below(8)) {
      case 0:
        Memo.SetText(in.bytes(4096));
        break;
      case 1:
        Memo.Lines().Add(in.bytes(4096));
        break;
      case 2:
        Memo.TypeChar(static_cast<char>(in.byte()));
        break;
      case 3:
        Memo.SetSelStart(static_cast<int>(in.word32() % 70000) - 10);
        break;
      case 4:
        Memo.SetBounds(0, 32, static_cast<int>(in.below(1200)), 265);
        break;
      case 5:
        Memo.SetWordWrap(in.byte() & 1);
        break;
      case 6:
        Memo.Lines().SetText(in.bytes(4096));
        break;
      default:
        Memo.Lines().Clear();
        break;
    }
    check(Memo);
  }
}

}  // namespace fuzz
