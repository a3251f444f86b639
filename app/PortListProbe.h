// A probe of a list of COM ports for the report, by the window's own sequence (PortProbe.h): the
// ports one after another, as the window walks its eight, with parts of its own made like the
// window's. The report probes a modem pool either with one of these over the whole list, or with
// one per port, all at once.
//
// The parts copy the window's design, so a port answers here exactly as it does in the window: a
// TSerialLink with the window's link settings (the port apart), a hidden memo of the window's
// memo's size and font (its wrapping decides what lines 1 and 6 hold), the three timers with the
// window's intervals, and two cells per row. With owTimer the 300 ms before "ATI3" are waited on
// a fourth timer instead of busy-waiting, so that probes sharing the thread do not hold each
// other up: a busy wait handles nothing, not even another port's timer.
//
// Main thread only, like the window it copies.
#pragma once

#include "PortProbe.h"
#include "ScanWatch.h"

#include <vcl/Classes.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TForm1;

class TPortListProbe : public TComponent {
 public:
  enum TOpenWait { owBusy, owTimer };

  // Ready to probe Ports (in that order) once started; Pattern is the window whose parts it
  // copies, read here and never again.
  TPortListProbe(TComponent* AOwner, const TForm1& Pattern, std::vector<TPort> Ports,
                 TOpenWait Wait);
  // Stops the open port, as the window does when it goes.
  ~TPortListProbe() override;

  // Starts the walk: the first port opens one next-port interval later. OnEnd runs once, in the
  // step that ended the walk: soFinished after the last port, soStopped when a port's worker
  // could not be started (the exception then goes on to the application).
  void Start(TScanWatch::TScanEnd OnEnd);

  // The link the probe opens its ports with (for a comms log name).
  TSerialLink& Comm() { return *FComm; }
  std::size_t RowCount() const { return FPorts.size(); }
  TPort Port(std::size_t Row) const { return FPorts.at(Row); }
  const std::string& Ati3Text(std::size_t Row) const { return FCells.at(Row).first->Caption(); }
  const std::string& Ath3Text(std::size_t Row) const { return FCells.at(Row).second->Caption(); }
  // The row being probed: 1 to RowCount(), past the last once the walk is over; a walk that
  // stopped stays on the row whose port raised.
  std::int32_t PortIndex() const { return FPortIndex; }

 private:
  TPortProbe Probe();

  std::vector<TPort> FPorts;
  TSerialLink* FComm = nullptr;
  TMemo* FMemo = nullptr;
  TTimer* FNextPortTimer = nullptr;
  TTimer* FAth3Timer = nullptr;
  TTimer* FResultTimer = nullptr;
  TTimer* FOpenWaitTimer = nullptr;                 // owTimer only
  std::vector<std::pair<TPanel*, TPanel*>> FCells;  // (ATI3 cell, ATH3 cell) per row
  std::int32_t FPortIndex = 0;
  bool FPortOpened = false;
  TLocalBlock FLineBuffer;
  bool FReceiving = false;
  std::unique_ptr<TScanWatch> FWatch;
};
