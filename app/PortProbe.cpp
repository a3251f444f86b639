#include "PortProbe.h"

#include "PortCondition.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr SIZE_T LineBufferSize = 400;
// A cell shows at most this many characters of its memo line.
constexpr std::size_t CellTextLength = 80;
// The memo lines the result step reads: with an echoing modem that answers each command in one
// block, these are the answer lines to "ATI3" and "ATH3".
constexpr int Ati3Line = 1;
constexpr int Ath3Line = 6;

// Sent as exactly these 5 bytes each, without a NUL.
constexpr char Ati3Command[] = {'A', 'T', 'I', '3', '\r'};
constexpr char Ath3Command[] = {'A', 'T', 'H', '3', '\r'};

const char NoResponseText[] = "NO Response";

// A zero-filled block of the local heap; throws when there is none, as the VCL's allocation does.
TLocalBlock AllocateZeroed(SIZE_T Size) {
  TLocalBlock Block(static_cast<char*>(LocalAlloc(LPTR, Size)));
  if (!Block) {
    throw std::bad_alloc();
  }
  return Block;
}

// The cell text of a memo line: its first CellTextLength characters, formatted into the line
// buffer bounded to the cell's length and a NUL (a memo line can be far longer than the buffer),
// then formatted again from the buffer into the caption.
void SetCellFromLine(TPanel& Cell, char* LineBuffer, const std::string& Line) {
  std::snprintf(LineBuffer, CellTextLength + 1, "%s", Line.c_str());
  Cell.SetCaption(std::string(LineBuffer));
  Cell.SetHint("");
}

}  // namespace

TLocalBlock NewLineBuffer() {
  return AllocateZeroed(LineBufferSize);
}

TPortProbe::TPortProbe(const TProbeParts& Parts, const TProbeState& State, TProbeRows Rows)
    : FParts(Parts), FState(State), FRows(std::move(Rows)) {}

void TPortProbe::NextPortStep() {
  FParts.Memo.Clear();
  FParts.NextPortTimer.SetEnabled(false);
  if (FState.PortOpened) {
    FParts.Comm.StopComm();
  }
  ++FState.PortIndex;
  const std::optional<TProbeRow> Row = FRows.RowAt(FState.PortIndex);
  if (FState.PortIndex > FRows.RowCount || !Row) {
    return;
  }
  FParts.Comm.SetPort(Row->Port);
  bool Opened = false;
  try {
    Opened = FParts.Comm.StartComm();
  } catch (...) {
    // A worker that cannot be created leaves the port half open, and the exception goes on to
    // the application. Counting the port as opened lets the next step (after a rescan) or the
    // owner's end close it; otherwise every later open of the component would fail and the port
    // would stay open to the end.
    FState.PortOpened = true;
    throw;
  }
  if (!Opened) {
    NoResponse();
    FParts.NextPortTimer.SetEnabled(true);
    return;
  }
  FState.PortOpened = true;
  if (FParts.OpenWaitTimer == nullptr) {
    // The write worker refuses blocks until it takes messages, so the first command waits.
    FParts.Comm.Delay(OpenToAti3Delay);
    SendAti3();
  } else {
    FParts.OpenWaitTimer->SetEnabled(true);
  }
}

void TPortProbe::OpenWaitStep() {
  FParts.OpenWaitTimer->SetEnabled(false);
  SendAti3();
}

void TPortProbe::SendAti3() {
  FParts.Comm.SendData(Ati3Command, sizeof Ati3Command);
  FParts.Ath3Timer.SetEnabled(true);
}

void TPortProbe::Ath3Step() {
  FParts.Ath3Timer.SetEnabled(false);
  FParts.Comm.SendData(Ath3Command, sizeof Ath3Command);
  FParts.ResultTimer.SetEnabled(true);
}

void TPortProbe::ResultStep() {
  FParts.ResultTimer.SetEnabled(false);
  if (const std::optional<TProbeRow> Row = FRows.RowAt(FState.PortIndex)) {
    SetCellFromLine(*Row->Ati3Cell, FState.LineBuffer.get(), FParts.Memo.Lines()[Ati3Line]);
    SetCellFromLine(*Row->Ath3Cell, FState.LineBuffer.get(), FParts.Memo.Lines()[Ath3Line]);
  }
  if (FParts.Window != nullptr) {
    FParts.Window->Refresh();
  }
  FParts.NextPortTimer.SetEnabled(true);
}

void TPortProbe::NoResponse() {
  if (const std::optional<TProbeRow> Row = FRows.RowAt(FState.PortIndex)) {
    // The hint says why, which "NO Response" alone cannot: a busy port, a missing group.
    const std::string Why = NoResponseCondition(static_cast<int>(Row->Port)).Detail;
    Row->Ati3Cell->SetCaption(NoResponseText);
    Row->Ati3Cell->SetHint(Why);
    Row->Ath3Cell->SetCaption(NoResponseText);
    Row->Ath3Cell->SetHint(Why);
  }
  if (FParts.Window != nullptr) {
    FParts.Window->Refresh();
  }
}

void TPortProbe::Receive(char* Buffer, WORD BufferLength) {
  FState.Receiving = true;
  TLocalBlock Copy = AllocateZeroed(SIZE_T{BufferLength} + 1);
  // Up to the first NUL, and never past BufferLength even if the block were not terminated.
  std::memcpy(Copy.get(), Buffer, strnlen(Buffer, BufferLength));
  FParts.Memo.Lines().Add(std::string(Copy.get()));
  Copy.reset();
  FState.Receiving = false;
}

bool TPortProbe::AnyTimerOn() const {
  return FParts.NextPortTimer.Enabled() || FParts.Ath3Timer.Enabled() ||
         FParts.ResultTimer.Enabled() ||
         (FParts.OpenWaitTimer != nullptr && FParts.OpenWaitTimer->Enabled());
}
