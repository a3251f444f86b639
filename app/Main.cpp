#include "Main.h"

#include "PortCondition.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

TForm1* Form1 = nullptr;
std::int32_t PortIndex = 0;
bool PortOpened = false;
TLocalBlock LineBuffer;
std::int32_t SavedClientWidth = 0;
std::int32_t SavedClientHeight = 0;

const TPortRow PortRows[PortRowCount] = {
    {&TForm1::Panel21, &TForm1::Panel13}, {&TForm1::Panel22, &TForm1::Panel14},
    {&TForm1::Panel23, &TForm1::Panel15}, {&TForm1::Panel24, &TForm1::Panel16},
    {&TForm1::Panel25, &TForm1::Panel17}, {&TForm1::Panel26, &TForm1::Panel18},
    {&TForm1::Panel27, &TForm1::Panel19}, {&TForm1::Panel28, &TForm1::Panel20},
};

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

constexpr int OpenToAti3Delay = 300;

const char NoResponse[] = "NO Response";

// A zero-filled block of the local heap; throws when there is none, as the VCL's allocation does.
TLocalBlock AllocateZeroed(SIZE_T Size) {
  TLocalBlock Block(static_cast<char*>(LocalAlloc(LPTR, Size)));
  if (!Block) {
    throw std::bad_alloc();
  }
  return Block;
}

// The row PortIndex names, or null when it names none (0, or 9 and more).
const TPortRow* CurrentRow() {
  if (PortIndex < 1 || PortIndex > PortRowCount) {
    return nullptr;
  }
  return &PortRows[PortIndex - 1];
}

// The cell text of a memo line: its first CellTextLength characters, formatted into LineBuffer
// bounded to the cell's length and a NUL (a memo line can be far longer than the buffer), then
// formatted again from LineBuffer into the caption.
void SetCellFromLine(TPanel& Cell, const std::string& Line) {
  std::snprintf(LineBuffer.get(), CellTextLength + 1, "%s", Line.c_str());
  Cell.SetCaption(std::string(LineBuffer.get()));
  Cell.SetHint("");
}

}  // namespace

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
  // The form finds its design through its class's table, which is registered on first use:
  // make sure it is before the form reads its design.
  ClassInfo();
}

void TForm1::FormCreate(TObject* /*Sender*/) {
  LineBuffer = AllocateZeroed(LineBufferSize);
  SavedClientHeight = ClientHeight();
  SavedClientWidth = ClientWidth();
  PortIndex = 0;
}

void TForm1::FormResize(TObject* /*Sender*/) {
  SetClientWidth(SavedClientWidth);
  SetClientHeight(SavedClientHeight);
}

void TForm1::FormDestroy(TObject* /*Sender*/) {
  LineBuffer.reset();
  if (PortOpened) {
    Comm1->StopComm();
  }
}

void TForm1::Timer1Timer(TObject* /*Sender*/) {
  Memo1->Clear();
  Timer1->SetEnabled(false);
  if (PortOpened) {
    Comm1->StopComm();
  }
  ++PortIndex;
  if (PortIndex >= 9) {
    return;
  }
  Comm1->SetPort(static_cast<TPort>(PortIndex));
  bool Opened = false;
  try {
    Opened = Comm1->StartComm();
  } catch (...) {
    // A worker that cannot be created leaves the port half open, and the exception goes on to
    // the application. Counting the port as opened lets the next Timer1 step (after a click on
    // "COM Port") or FormDestroy close it; otherwise every later open of the component would
    // fail and the port would stay open to the end.
    PortOpened = true;
    throw;
  }
  if (Opened) {
    PortOpened = true;
    // The write worker refuses blocks until it takes messages, so the first command waits.
    Comm1->Delay(OpenToAti3Delay);
    Comm1->SendData(Ati3Command, sizeof Ati3Command);
    Timer3->SetEnabled(true);
  } else {
    NoID();
    Timer1->SetEnabled(true);
  }
}

void TForm1::Timer3Timer(TObject* /*Sender*/) {
  Timer3->SetEnabled(false);
  Comm1->SendData(Ath3Command, sizeof Ath3Command);
  Timer2->SetEnabled(true);
}

void TForm1::Timer2Timer(TObject* /*Sender*/) {
  Timer2->SetEnabled(false);
  if (const TPortRow* Row = CurrentRow()) {
    SetCellFromLine(*(this->*Row->Ati3Cell), Memo1->Lines()[Ati3Line]);
    SetCellFromLine(*(this->*Row->Ath3Cell), Memo1->Lines()[Ath3Line]);
  }
  Refresh();
  Timer1->SetEnabled(true);
}

void TForm1::NoID() {
  if (const TPortRow* Row = CurrentRow()) {
    // The hint says why, which "NO Response" alone cannot: a busy port, a missing group.
    const std::string Why = NoResponseCondition(PortIndex).Detail;
    (this->*Row->Ati3Cell)->SetCaption(NoResponse);
    (this->*Row->Ati3Cell)->SetHint(Why);
    (this->*Row->Ath3Cell)->SetCaption(NoResponse);
    (this->*Row->Ath3Cell)->SetHint(Why);
  }
  Refresh();
}

void TForm1::ClearID() {
  if (const TPortRow* Row = CurrentRow()) {
    (this->*Row->Ati3Cell)->SetCaption("");
    (this->*Row->Ati3Cell)->SetHint("");
    (this->*Row->Ath3Cell)->SetCaption("");
    (this->*Row->Ath3Cell)->SetHint("");
  }
  Refresh();
}

void TForm1::ClearAllID() {
  for (int k = 1; k <= PortRowCount; ++k) {
    PortIndex = k;
    ClearID();
  }
}

void TForm1::Panel10Click(TObject* /*Sender*/) {
  ClearAllID();
  PortIndex = 0;
  Timer1->SetEnabled(true);
}

void TForm1::SpeedButton2Click(TObject* /*Sender*/) {
  PortIndex = 2;
}

void TForm1::Comm1Receive(char* Buffer, WORD BufferLength) {
  Receiving = true;
  TLocalBlock Copy = AllocateZeroed(SIZE_T{BufferLength} + 1);
  // Up to the first NUL, and never past BufferLength even if the block were not terminated.
  std::memcpy(Copy.get(), Buffer, strnlen(Buffer, BufferLength));
  Memo1->Lines().Add(std::string(Copy.get()));
  Copy.reset();
  Receiving = false;
}

void TForm1::Memo1KeyPress(TObject* /*Sender*/, char& Key) {
  if (!Receiving) {
    Comm1->SendData(&Key, 1);
  }
}

void TForm1::Memo1Enter(TObject* /*Sender*/) {
  Receiving = false;
}

const TMetaClass& TForm1::ClassInfo() {
  static const TMetaClass& Info = TClassBuilder<TForm1, TForm>("TForm1")
                                      .Field("Memo1", &TForm1::Memo1)
                                      .Field("Comm1", &TForm1::Comm1)
                                      .Field("Panel1", &TForm1::Panel1)
                                      .Field("SpeedButton1", &TForm1::SpeedButton1)
                                      .Field("Panel2", &TForm1::Panel2)
                                      .Field("Panel3", &TForm1::Panel3)
                                      .Field("Panel4", &TForm1::Panel4)
                                      .Field("Panel5", &TForm1::Panel5)
                                      .Field("Panel6", &TForm1::Panel6)
                                      .Field("Panel7", &TForm1::Panel7)
                                      .Field("Panel8", &TForm1::Panel8)
                                      .Field("SpeedButton2", &TForm1::SpeedButton2)
                                      .Field("SpeedButton3", &TForm1::SpeedButton3)
                                      .Field("SpeedButton4", &TForm1::SpeedButton4)
                                      .Field("SpeedButton5", &TForm1::SpeedButton5)
                                      .Field("SpeedButton6", &TForm1::SpeedButton6)
                                      .Field("SpeedButton7", &TForm1::SpeedButton7)
                                      .Field("SpeedButton8", &TForm1::SpeedButton8)
                                      .Field("Panel9", &TForm1::Panel9)
                                      .Field("Panel10", &TForm1::Panel10)
                                      .Field("Panel11", &TForm1::Panel11)
                                      .Field("Panel12", &TForm1::Panel12)
                                      .Field("Panel13", &TForm1::Panel13)
                                      .Field("Panel14", &TForm1::Panel14)
                                      .Field("Panel15", &TForm1::Panel15)
                                      .Field("Panel16", &TForm1::Panel16)
                                      .Field("Panel17", &TForm1::Panel17)
                                      .Field("Panel18", &TForm1::Panel18)
                                      .Field("Panel19", &TForm1::Panel19)
                                      .Field("Panel20", &TForm1::Panel20)
                                      .Field("Panel21", &TForm1::Panel21)
                                      .Field("Panel22", &TForm1::Panel22)
                                      .Field("Panel23", &TForm1::Panel23)
                                      .Field("Panel24", &TForm1::Panel24)
                                      .Field("Panel25", &TForm1::Panel25)
                                      .Field("Panel26", &TForm1::Panel26)
                                      .Field("Panel27", &TForm1::Panel27)
                                      .Field("Panel28", &TForm1::Panel28)
                                      .Field("Timer1", &TForm1::Timer1)
                                      .Field("Timer2", &TForm1::Timer2)
                                      .Field("Timer3", &TForm1::Timer3)
                                      .Method("FormCreate", &TForm1::FormCreate)
                                      .Method("FormResize", &TForm1::FormResize)
                                      .Method("FormDestroy", &TForm1::FormDestroy)
                                      .Method("Timer1Timer", &TForm1::Timer1Timer)
                                      .Method("Timer3Timer", &TForm1::Timer3Timer)
                                      .Method("Timer2Timer", &TForm1::Timer2Timer)
                                      .Method("NoID", &TForm1::NoID)
                                      .Method("ClearID", &TForm1::ClearID)
                                      .Method("ClearAllID", &TForm1::ClearAllID)
                                      .Method("Panel10Click", &TForm1::Panel10Click)
                                      .Method("SpeedButton2Click", &TForm1::SpeedButton2Click)
                                      .Method("Comm1Receive", &TForm1::Comm1Receive)
                                      .Method("Memo1KeyPress", &TForm1::Memo1KeyPress)
                                      .Method("Memo1Enter", &TForm1::Memo1Enter)
                                      .Description("Main.dfm")
                                      .Register();
  return Info;
}
