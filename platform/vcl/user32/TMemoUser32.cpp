// The memo on USER32 is the system's multi-line EDIT control: it wraps at its client width in
// its font (no horizontal scrolling), takes returns, and its wrapped lines are Lines' lines, as
// EM_GETLINECOUNT and EM_GETLINE count them. The control's text is kept in Text() too, read back
// after every change the keyboard makes.
#include <vcl/TMemo.h>

#include <vcl/TypInfo.h>
#include <vcl/user32/NativeControl.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Lines[i] reads at most this many bytes of a line, as the memo's line buffer holds.
constexpr std::size_t kMaxLineRead = 4096;

constexpr DWORD kEditStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE |
                             ES_AUTOVSCROLL | ES_WANTRETURN | ES_NOHIDESEL;

// The EDIT control, subclassed: a typed character goes to the memo first (OnKeyPress), the
// focus coming and going raises OnEnter and OnExit.
class TMemoEdit final : public vcl::backend::TNativeControl {
 public:
  explicit TMemoEdit(TMemo& Memo)
      : TNativeControl("EDIT", kEditStyle, WS_EX_CLIENTEDGE), FMemo(Memo) {
    // No limit but memory's: the log of a chatty port may grow long between two clears.
    SendMessageA(Handle(), EM_SETLIMITTEXT, 0, 0);
  }

  LRESULT Message(UINT Msg, WPARAM WParam, LPARAM LParam) override {
    if (!Attached()) {
      return Default(Msg, WParam, LParam);
    }
    switch (Msg) {
      case WM_CHAR:
        FMemo.TypeChar(static_cast<char>(static_cast<unsigned char>(WParam)));
        return 0;
      case WM_SETFOCUS: {
        const LRESULT Result = Default(Msg, WParam, LParam);
        FMemo.DoEnter();
        return Result;
      }
      case WM_KILLFOCUS: {
        const LRESULT Result = Default(Msg, WParam, LParam);
        FMemo.DoExit();
        return Result;
      }
      default:
        return Default(Msg, WParam, LParam);
    }
  }

 private:
  TMemo& FMemo;
};

LRESULT Send(const TMemo& Memo, UINT Msg, WPARAM WParam = 0, LPARAM LParam = 0) {
  return SendMessageA(Memo.Widget()->Handle(), Msg, WParam, LParam);
}

}  // namespace

vcl::backend::TNativeControlPtr TMemo::MakeWidget(TMemo& Memo) {
  return vcl::backend::MakeNativeControl<TMemoEdit>(Memo);
}

void TMemo::SetText(std::string Value) {
  FText = std::move(Value);
  SetWindowTextA(Widget()->Handle(), FText.c_str());
  FCaret = FText.size();
  Send(*this, EM_SETSEL, FCaret, FCaret);
}

void TMemo::SetWordWrap(bool Value) {
  FWordWrap = Value;
}

void TMemo::SetSelStart(int Value) {
  FCaret = static_cast<std::size_t>(std::clamp(Value, 0, static_cast<int>(FText.size())));
  Send(*this, EM_SETSEL, FCaret, FCaret);
}

void TMemo::Resize() {
  TWinControl::Resize();
}

void TMemo::FontChanged() {
  TWinControl::FontChanged();
}

void TMemo::AppendText(const std::string& Bytes) {
  FText += Bytes;
  FCaret = FText.size();
  // Replacing the empty selection at the end adds the block without sending the whole text again.
  const auto End = static_cast<WPARAM>(GetWindowTextLengthA(Widget()->Handle()));
  Send(*this, EM_SETSEL, End, static_cast<LPARAM>(End));
  Send(*this, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(Bytes.c_str()));
}

int TMemo::LineCount() const {
  int Count = static_cast<int>(Send(*this, EM_GETLINECOUNT));
  // The empty line after a final line break (or of an empty memo) is not counted.
  if (Count > 0) {
    const LRESULT LastStart = Send(*this, EM_LINEINDEX, static_cast<WPARAM>(Count - 1));
    if (LastStart >= 0 && Send(*this, EM_LINELENGTH, static_cast<WPARAM>(LastStart)) == 0) {
      --Count;
    }
  }
  return Count;
}

std::string TMemo::Line(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(Send(*this, EM_GETLINECOUNT))) {
    return {};
  }
  // EM_GETLINE finds the buffer's size in its first word and copies without a terminating NUL.
  std::vector<char> Buffer(kMaxLineRead);
  const WORD Size = static_cast<WORD>(kMaxLineRead);
  std::memcpy(Buffer.data(), &Size, sizeof Size);
  const LRESULT Copied =
      Send(*this, EM_GETLINE, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(Buffer.data()));
  return std::string(Buffer.data(), static_cast<std::size_t>(std::max<LRESULT>(Copied, 0)));
}

void TMemo::TypeChar(char Key) {
  Key = DoKeyPress(Key);
  if (Key == 0 || FReadOnly || (Key == '\r' && !FWantReturns)) {
    return;
  }
  // The control inserts the character (CR as CR LF), then the memo reads its text back.
  Widget()->Default(WM_CHAR, static_cast<unsigned char>(Key), 1);
  HWND Edit = Widget()->Handle();
  FText.assign(static_cast<std::size_t>(GetWindowTextLengthA(Edit)), '\0');
  if (!FText.empty()) {
    const int Read = GetWindowTextA(Edit, FText.data(), static_cast<int>(FText.size()) + 1);
    FText.resize(static_cast<std::size_t>(std::max(Read, 0)));
  }
  DWORD Start = 0;
  Send(*this, EM_GETSEL, reinterpret_cast<WPARAM>(&Start), 0);
  FCaret = Start;
}
