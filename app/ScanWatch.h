// Watches the probe of a TForm1 from the outside, for a program that runs the form to its end
// (quorvant-report). It adds no step of its own: it wraps the form's Timer1 handler, runs it
// unchanged and looks at the timers once it has returned. Only a Timer1 step can end a scan:
// the ninth one returns with no timer on (finished), and one whose StartComm raised leaves no
// timer on either (stopped at that port, PortIndex 1 to 8).
//
// Main thread only, like the form.
#pragma once

#include <functional>

class TForm1;

class TScanWatch {
 public:
  enum TOutcome { soFinished, soStopped };
  using TScanEnd = std::function<void(TOutcome Outcome)>;

  // Takes over Form's Timer1 handler; OnEnd runs once, inside the step that ended the scan
  // (before an exception of that step goes on to the application).
  TScanWatch(TForm1& Form, TScanEnd OnEnd);
  TScanWatch(const TScanWatch&) = delete;
  TScanWatch& operator=(const TScanWatch&) = delete;

 private:
  void StepReturned();

  TForm1& FForm;
  TScanEnd FOnEnd;
  bool FEnded = false;
};
