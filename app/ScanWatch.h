// Watches a probe's walk (PortProbe.h) from the outside, for a program that runs it to its end
// (quorvant-report). It adds no step of its own: it wraps the probe's next-port handler, runs it
// unchanged and looks at the timers once it has returned. Only a next-port step can end a walk:
// the one past the last row returns with no timer on (finished), and one whose StartComm raised
// leaves no timer on either (stopped at that port).
//
// Main thread only, like the probe.
#pragma once

#include <functional>

class TForm1;
class TPortProbe;
class TTimer;

class TScanWatch {
 public:
  enum TOutcome { soFinished, soStopped };
  using TScanEnd = std::function<void(TOutcome Outcome)>;
  // The probe to look at, made afresh each time (probes are views of their owner's state).
  using TProbeView = std::function<TPortProbe()>;

  // Takes over NextPortTimer's handler; OnEnd runs once, inside the step that ended the walk
  // (before an exception of that step goes on to the application).
  TScanWatch(TTimer& NextPortTimer, TProbeView Probe, TScanEnd OnEnd);
  // The window's scan: its Timer1 and its probe.
  TScanWatch(TForm1& Form, TScanEnd OnEnd);
  TScanWatch(const TScanWatch&) = delete;
  TScanWatch& operator=(const TScanWatch&) = delete;

 private:
  void StepReturned();

  TProbeView FProbe;
  TScanEnd FOnEnd;
  bool FEnded = false;
};
