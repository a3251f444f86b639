/*
 * Wraps the timer's handler so that each step, whether it returns or throws, is followed by a
 * check for the walk's end.
 */
#include "ScanWatch.h"

#include "Main.h"
#include "PortProbe.h"

#include <utility>

TScanWatch::TScanWatch(TTimer& NextPortTimer, TProbeView Probe, TScanEnd OnEnd)
    : FProbe(std::move(Probe)), FOnEnd(std::move(OnEnd)) {
  // Fetched before the replacement below, or the wrapper would call itself.
  const TNotifyEvent Step = NextPortTimer.OnTimer();
  NextPortTimer.SetOnTimer([this, Step](TObject* Sender) {
    try {
      Step(Sender);
    } catch (...) {
      StepReturned();
      throw;
    }
    StepReturned();
  });
}

TScanWatch::TScanWatch(TForm1& Form, TScanEnd OnEnd)
    : TScanWatch(
          *Form.Timer1, [&Form] { return Form.Probe(); }, std::move(OnEnd)) {}

void TScanWatch::StepReturned() {
  if (FEnded) {
    return;
  }
  const TPortProbe Probe = FProbe();
  if (Probe.AnyTimerOn()) {
    return;
  }
  // Set before the callback, so later steps cannot report again.
  FEnded = true;
  FOnEnd(Probe.PastLastRow() ? soFinished : soStopped);
}
