// Unit Main: the probe's only window, TForm1, and the state the window and the probe share.
//
// The window is a fixed grid (a header row and one row per port COM1 to COM8) laid over a memo
// that collects whatever the open port sends and forwards typed keys to it. Its design lives in
// Main.dfm, built into the program. The probe is a chain of one-shot timer steps: Timer1 (next
// port), Timer3 ("ATH3"), Timer2 (copy two memo lines into the row), each turning itself off and
// the next one on, until a ninth Timer1 tick leaves no timer on. The steps themselves are the
// probe sequence of PortProbe.h, which the report's probes of other ports run too.
//
// Threads: everything in this unit runs on the main thread, from the application's message loop.
#pragma once

#include <windows.h>

#include <vcl/Buttons.h>
#include <vcl/Classes.h>
#include <vcl/ExtCtrls.h>
#include <vcl/Forms.h>
#include <vcl/StdCtrls.h>

#include "PortProbe.h"
#include "comm/SerialLink.h"

#include <cstdint>

class TForm1 : public TForm {
 public:
  // Published fields, in declared order; the design fills them by name when it is loaded.
  TMemo* Memo1 = nullptr;
  TSerialLink* Comm1 = nullptr;
  TPanel* Panel1 = nullptr;
  TSpeedButton* SpeedButton1 = nullptr;
  TPanel* Panel2 = nullptr;
  TPanel* Panel3 = nullptr;
  TPanel* Panel4 = nullptr;
  TPanel* Panel5 = nullptr;
  TPanel* Panel6 = nullptr;
  TPanel* Panel7 = nullptr;
  TPanel* Panel8 = nullptr;
  TSpeedButton* SpeedButton2 = nullptr;
  TSpeedButton* SpeedButton3 = nullptr;
  TSpeedButton* SpeedButton4 = nullptr;
  TSpeedButton* SpeedButton5 = nullptr;
  TSpeedButton* SpeedButton6 = nullptr;
  TSpeedButton* SpeedButton7 = nullptr;
  TSpeedButton* SpeedButton8 = nullptr;
  TPanel* Panel9 = nullptr;
  TPanel* Panel10 = nullptr;
  TPanel* Panel11 = nullptr;
  TPanel* Panel12 = nullptr;
  TPanel* Panel13 = nullptr;
  TPanel* Panel14 = nullptr;
  TPanel* Panel15 = nullptr;
  TPanel* Panel16 = nullptr;
  TPanel* Panel17 = nullptr;
  TPanel* Panel18 = nullptr;
  TPanel* Panel19 = nullptr;
  TPanel* Panel20 = nullptr;
  TPanel* Panel21 = nullptr;
  TPanel* Panel22 = nullptr;
  TPanel* Panel23 = nullptr;
  TPanel* Panel24 = nullptr;
  TPanel* Panel25 = nullptr;
  TPanel* Panel26 = nullptr;
  TPanel* Panel27 = nullptr;
  TPanel* Panel28 = nullptr;
  TTimer* Timer1 = nullptr;
  TTimer* Timer2 = nullptr;
  TTimer* Timer3 = nullptr;

  // Published methods: the handlers the design binds, and the three row routines.
  void FormCreate(TObject* Sender);
  void FormResize(TObject* Sender);
  void FormDestroy(TObject* Sender);
  // The next-port step: stops the previous port, counts PortIndex up, opens the next port and
  // sends "ATI3" 300 ms (busy wait) after it opened; a port that does not open gets "NO Response".
  void Timer1Timer(TObject* Sender);
  // Sends "ATH3".
  void Timer3Timer(TObject* Sender);
  // Copies memo lines 1 and 6, at most 80 characters each, into the current row.
  void Timer2Timer(TObject* Sender);
  void NoID();
  void ClearID();
  void ClearAllID();
  // A click on the header cell "COM Port": empties the grid and walks every port again.
  void Panel10Click(TObject* Sender);
  // A click on "COM2" points PortIndex at row COM2 and nothing else: the pending result step, if
  // any, then writes into that row and the next port probed is COM3.
  void SpeedButton2Click(TObject* Sender);
  // Buffer holds BufferLength bytes and a NUL; the bytes up to the first NUL become a new memo
  // line.
  void Comm1Receive(char* Buffer, WORD BufferLength);
  // Sends the typed character to the open port, unless a block is being added to the memo.
  void Memo1KeyPress(TObject* Sender, char& Key);
  void Memo1Enter(TObject* Sender);

  explicit TForm1(TComponent* AOwner);
  static const TMetaClass& ClassInfo();

  // The probe sequence (PortProbe.h) over the grid's eight rows, with this form's controls and
  // the unit state: every step of the scan runs through it.
  TPortProbe Probe();

 private:
  // True while a received block is being added to the memo: typed keys are not sent then. An
  // exception while adding leaves it true until the memo next gets the focus (Memo1Enter).
  bool Receiving = false;
};

// The two result cells of port row k (1 to 8): the ATI3 cell Panel(20 + k) under "ATI3" and the
// ATH3 cell Panel(12 + k) under "ATH3".
struct TPortRow {
  TPanel* TForm1::*Ati3Cell;
  TPanel* TForm1::*Ath3Cell;
};
inline constexpr int PortRowCount = 8;
extern const TPortRow PortRows[PortRowCount];

// ---- Unit state: lives for the whole run, used only on the main thread ----------------------

// The main window, filled by the application's CreateForm.
extern TForm1* Form1;
// The port row being probed: 0 before the first port, 1 to 8 for COM1 to COM8, 9 or more after
// the last. Set to 0 again by FormCreate.
extern std::int32_t PortIndex;
// Set each time StartComm succeeds (or raises, leaving the port half open) and never cleared:
// while it is true the next-port step and FormDestroy call StopComm, which does nothing when no
// port is open.
extern bool PortOpened;
// Scratch text for the cell copy: 400 zero-filled bytes from FormCreate to FormDestroy, of which
// the copy uses at most 80 characters and a NUL.
extern TLocalBlock LineBuffer;
// The client size FormCreate found, which FormResize puts back whatever the user drags.
extern std::int32_t SavedClientWidth;
extern std::int32_t SavedClientHeight;
