/*
 * Joins the window's controls to the probe sequence: timer ticks and received data go through
 * Probe(), which binds the controls, the unit variables and the grid's row lookup into a fresh
 * TPortProbe for each call. What must last from one step to the next therefore lives in PortIndex,
 * PortOpened, LineBuffer and Receiving. PortIndex ties the parts together, since it selects the
 * row for the probe and for ClearID alike.
 */
#include "Main.h"

#include <optional>

TForm1* Form1 = nullptr;
std::int32_t PortIndex = 0;
bool PortOpened = false;
TLocalBlock LineBuffer;
std::int32_t SavedClientWidth = 0;
std::int32_t SavedClientHeight = 0;

// Row k sits at index k - 1. The entries are member pointers, so the table can be constant
// although the panels exist only once a form has loaded its design.
const TPortRow PortRows[PortRowCount] = {
    {&TForm1::Panel21, &TForm1::Panel13}, {&TForm1::Panel22, &TForm1::Panel14},
    {&TForm1::Panel23, &TForm1::Panel15}, {&TForm1::Panel24, &TForm1::Panel16},
    {&TForm1::Panel25, &TForm1::Panel17}, {&TForm1::Panel26, &TForm1::Panel18},
    {&TForm1::Panel27, &TForm1::Panel19}, {&TForm1::Panel28, &TForm1::Panel20},
};

namespace {

// The grid row a PortIndex value names: row k (1 to 8) opens COMk and shows in the cells the row
// table gives it; any other value names no row.
std::optional<TProbeRow> GridRow(TForm1& Form, std::int32_t Index) {
  // PortIndex does leave the range, at 0 before the first port and at 9 after the last, and this
  // check keeps such values from reading outside PortRows.
  if (Index < 1 || Index > PortRowCount) {
    return std::nullopt;
  }
  // Index 2 reads PortRows[1] and gives COM2 with Panel22 and Panel14. The member pointers are
  // applied to Form here, so its panels must be loaded by now.
  const TPortRow& Row = PortRows[Index - 1];
  return TProbeRow{static_cast<TPort>(Index), Form.*Row.Ati3Cell, Form.*Row.Ath3Cell};
}

}  // namespace

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
  // The form finds its design through its class's table, which is registered on first use:
  // make sure it is before the form reads its design.
  ClassInfo();
}

void TForm1::FormCreate(TObject* /*Sender*/) {
  LineBuffer = NewLineBuffer();
  // The size found here becomes the one FormResize restores, so code that changes the window's
  // size for good must update both saved values too.
  SavedClientHeight = ClientHeight();
  SavedClientWidth = ClientWidth();
  PortIndex = 0;
}

void TForm1::FormResize(TObject* /*Sender*/) {
  SetClientWidth(SavedClientWidth);
  SetClientHeight(SavedClientHeight);
}

void TForm1::FormDestroy(TObject* /*Sender*/) {
  // LineBuffer is a unit variable and would outlive the form, so its block is released here; no
  // result step may run after this.
  LineBuffer.reset();
  if (PortOpened) {
    Comm1->StopComm();
  }
}

void TForm1::Timer1Timer(TObject* /*Sender*/) {
  Probe().NextPortStep();
}

void TForm1::Timer3Timer(TObject* /*Sender*/) {
  Probe().Ath3Step();
}

void TForm1::Timer2Timer(TObject* /*Sender*/) {
  Probe().ResultStep();
}

void TForm1::NoID() {
  Probe().NoResponse();
}

void TForm1::ClearID() {
  // The row is whichever one PortIndex names, so a caller picks it by setting that variable first.
  // With 0 or 9 no cell is touched and only the repaint happens.
  if (const std::optional<TProbeRow> Row = GridRow(*this, PortIndex)) {
    Row->Ati3Cell->SetCaption("");
    Row->Ati3Cell->SetHint("");
    Row->Ath3Cell->SetCaption("");
    Row->Ath3Cell->SetHint("");
  }
  Refresh();
}

// Borrows the shared PortIndex to reach each row through ClearID and does not put it back: it is
// left at 8.
void TForm1::ClearAllID() {
  for (int k = 1; k <= PortRowCount; ++k) {
    PortIndex = k;
    ClearID();
  }
}

void TForm1::Panel10Click(TObject* /*Sender*/) {
  ClearAllID();
  // Must follow ClearAllID, which left PortIndex at 8. The next-port step counts up before it
  // opens, so without this reset it would reach 9 and end the walk with an empty grid; from 0 it
  // opens COM1.
  PortIndex = 0;
  Timer1->SetEnabled(true);
}

void TForm1::SpeedButton2Click(TObject* /*Sender*/) {
  PortIndex = 2;
}

void TForm1::Comm1Receive(char* Buffer, WORD BufferLength) {
  Probe().Receive(Buffer, BufferLength);
}

void TForm1::Memo1KeyPress(TObject* /*Sender*/, char& Key) {
  if (!Receiving) {
    Comm1->SendData(&Key, 1);
  }
}

void TForm1::Memo1Enter(TObject* /*Sender*/) {
  Receiving = false;
}

TPortProbe TForm1::Probe() {
  // The lambda captures this, so the returned object must not be kept longer than the form. The
  // nullptr stands where TPortListProbe passes its open-wait timer; the window has none and
  // busy-waits before "ATI3".
  return TPortProbe({*Comm1, *Memo1, *Timer1, *Timer3, *Timer2, nullptr, this},
                    {PortIndex, PortOpened, LineBuffer, Receiving},
                    {PortRowCount, [this](std::int32_t Index) { return GridRow(*this, Index); }});
}

// Builds the class table on the first call and returns the same one afterwards. The strings are
// the link to the design, which fills fields and binds handlers by name, so each must match the
// name used in Main.dfm. A new control or handler needs its own entry here before the design can
// reach it.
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
