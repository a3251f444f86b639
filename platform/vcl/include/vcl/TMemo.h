// Memos: a multi-line text box with its own 8-bit text. Bytes are kept as they are and shown
// as Windows-1252. Only a CR LF pair ends a line; a bare CR or LF stays in its line's text as
// that byte (Lines[i] returns it) and shows as a narrow blank. With WordWrap (the default) a line
// wider than the client area wraps at the last blank that fits (within a word when none does),
// and each wrapped part counts as a line of its own in Lines, measured in the memo's font.
//
// The memo takes the keyboard focus (also when other controls cover it) and shows a caret; a
// typed character is first passed to OnKeyPress, whose handler may change it (0 drops it), then
// inserted at the caret. Return inserts CR LF when WantReturns; Backspace deletes before the
// caret. Setting the text puts the caret at its end.
#pragma once

#include <vcl/TMemoLines.h>
#include <vcl/TWinControl.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo : public TWinControl {
 public:
  explicit TMemo(TComponent* AOwner);
  ~TMemo() override;
  static const TMetaClass& ClassInfo();

  // The whole text, lines joined by CR LF.
  const std::string& Text() const { return FText; }
  void SetText(std::string Value);
  void Clear();
  // Appends bytes to the text as they are; the caret goes to the end.
  void AppendText(const std::string& Bytes);
  TStrings& Lines() { return FLines; }
  const TStrings& Lines() const { return FLines; }

  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  bool WantReturns() const { return FWantReturns; }
  void SetWantReturns(bool Value) { FWantReturns = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle Value) { FScrollBars = Value; }
  // The caret, as a byte offset into Text().
  int SelStart() const { return static_cast<int>(FCaret); }
  void SetSelStart(int Value);

  bool CanFocus() const override { return Enabled() && Visible(); }

  // ---- The line model (what Lines shows) -----------------------------------------------------
  // Lines as shown: CR LF lines, split further at the wrap width. The empty line after a final
  // CR LF is not counted, so Add after Add appends without a gap.
  int LineCount() const;
  // At most 4096 bytes of line Index; an index with no line reads as empty.
  std::string Line(int Index) const;
  // The width, in pixels, at which lines wrap (the client width less the margins).
  int WrapWidth() const;
  // How far each byte advances, in pixels, in the memo's font (control bytes as far as a space):
  // what wrapping measures and what the memo is painted with.
  const std::array<int, 256>& Advances() const;
  // Line and column of the caret in the line model.
  void CaretPosition(int& LineIndex, int& Column) const;
  // Types Key: raises OnKeyPress, then inserts what the handler left at the caret (CR inserts
  // CR LF when WantReturns, Backspace deletes the byte or line break before the caret, other
  // control characters but Tab insert nothing).
  void TypeChar(char Key);

 protected:
  void Resize() override;
  void FontChanged() override;

 private:
  struct TVisualLine {
    std::size_t Start;
    std::size_t Length;
  };
  void Changed();
  void Layout() const;
  void LayoutFrom(std::size_t LineStart) const;
  void InsertAtCaret(const std::string& Bytes);
  // The backend's object that shows Memo (one definition per backend).
  static vcl::backend::TNativeControlPtr MakeWidget(TMemo& Memo);

  std::string FText;
  std::size_t FCaret = 0;
  bool FWordWrap = true;
  bool FWantReturns = true;
  bool FReadOnly = false;
  TScrollStyle FScrollBars = ssNone;
  TMemoLines FLines;
  mutable std::vector<TVisualLine> FVisualLines;
  mutable bool FLayoutValid = false;
  mutable std::array<int, 256> FAdvances{};
  mutable bool FAdvancesValid = false;
};
