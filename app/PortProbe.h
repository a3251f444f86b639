// The probe of a port, one after another: the timer-driven sequence the window runs over its
// eight rows, kept in one place so that every prober of the program runs exactly this code. The
// window (TForm1) runs it over COM1 to COM8 with its own controls and the unit state; the report
// runs it over any list of COM names, one probe per port when it probes them all at once
// (PortListProbe.h).
//
// A TPortProbe holds no state of its own: it is a view of its owner's parts (a serial link, a
// memo, the timers), its owner's state (PortIndex, PortOpened, the line buffer, the receive flag)
// and the rows it walks, made afresh for each step. Each step turns its own timer off and the next
// one on: NextPortStep (100 ms: empty the memo, stop the previous port, open the next, 300 ms
// later send "ATI3"), Ath3Step (800 ms later: send "ATH3"), ResultStep (1000 ms later: copy memo
// lines 1 and 6 into the row's cells); a NextPortStep past the last row leaves no timer on.
//
// Threads: the owner's thread, from its message loop, like the parts.
#pragma once

#include <windows.h>

#include <vcl/ExtCtrls.h>
#include <vcl/StdCtrls.h>

#include "comm/SerialLink.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// A block of the Win32 local heap, released with LocalFree when it goes.
struct TLocalFree {
  void operator()(char* Block) const { LocalFree(Block); }
};
using TLocalBlock = std::unique_ptr<char[], TLocalFree>;

// The scratch text of the cell copy: 400 zero-filled bytes of the local heap, of which the copy
// uses at most 80 characters and a NUL. Throws std::bad_alloc when there is no memory, as the
// VCL's allocation does.
TLocalBlock NewLineBuffer();

// The busy wait between a port's opening and "ATI3", in milliseconds: the write worker refuses
// blocks until it takes messages.
inline constexpr int OpenToAti3Delay = 300;

// The parts a probe drives. OpenWaitTimer decides how the 300 ms before "ATI3" are waited: null,
// the window's way, a busy wait in the link's Delay during which the thread handles nothing; a
// timer (Interval OpenToAti3Delay, off) for probes that share their thread with others, whose
// tick must then call OpenWaitStep. Window, when set, is repainted at once after each row
// change, as the window's grid is.
struct TProbeParts {
  TSerialLink& Comm;
  TMemo& Memo;
  TTimer& NextPortTimer;
  TTimer& Ath3Timer;
  TTimer& ResultTimer;
  TTimer* OpenWaitTimer = nullptr;
  TControl* Window = nullptr;
};

// The owner's state the steps read and write (see Main.h for the window's).
struct TProbeState {
  // The row being probed: 0 before the first, 1 to RowCount, RowCount + 1 or more after the last.
  std::int32_t& PortIndex;
  // Set each time StartComm succeeds (or raises, leaving the port half open) and never cleared:
  // while it is true NextPortStep stops the port before it counts on, and the owner stops it
  // when it goes.
  bool& PortOpened;
  TLocalBlock& LineBuffer;
  // True while a received block is being added to the memo.
  bool& Receiving;
};

// A row of the probe: the port it opens and the two cells its result step writes.
struct TProbeRow {
  TPort Port;
  TPanel* Ati3Cell;
  TPanel* Ath3Cell;
};

// The rows a probe walks: RowCount of them, numbered 1 to RowCount. RowAt gives the row a
// PortIndex names, or nothing for one that names none (0, or past the last); a row's cells are
// written ATI3 cell first.
struct TProbeRows {
  std::int32_t RowCount;
  std::function<std::optional<TProbeRow>(std::int32_t Index)> RowAt;
};

class TPortProbe {
 public:
  TPortProbe(const TProbeParts& Parts, const TProbeState& State, TProbeRows Rows);

  // The next-port step (NextPortTimer): empties the memo, stops the previous port, counts
  // PortIndex up and, unless that was the last row, opens the next port: opened, "ATI3" goes
  // 300 ms later; not opened, the row shows "NO Response" and the next port follows. A worker
  // that cannot be created raises ECommsError out of the step with no timer left on.
  void NextPortStep();
  // The end of the timed wait before "ATI3" (OpenWaitTimer's tick).
  void OpenWaitStep();
  // Sends "ATH3" (Ath3Timer).
  void Ath3Step();
  // Copies memo lines 1 and 6, at most 80 characters each, into the current row (ResultTimer).
  void ResultStep();
  // Both cells of the current row "NO Response" (the window's NoID).
  void NoResponse();
  // OnReceiveData: the bytes of Buffer up to its first NUL become a new memo line.
  void Receive(char* Buffer, WORD BufferLength);

  // True while one of the probe's timers is on: a NextPortStep that returns with none on has
  // ended the walk, past the last row (PastLastRow) or because the port's open raised.
  bool AnyTimerOn() const;
  bool PastLastRow() const { return FState.PortIndex > FRows.RowCount; }

 private:
  void SendAti3();

  TProbeParts FParts;
  TProbeState FState;
  TProbeRows FRows;
};
