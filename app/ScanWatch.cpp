/*
 * Chains onto Timer1's handler and reports the scan's end once, when all three timers are off.
 */
#include "ScanWatch.h"

#include "Main.h"

#include <utility>

TScanWatch::TScanWatch(TForm1& Form, TScanEnd OnEnd) : FForm(Form), FOnEnd(std::move(OnEnd)) {
  const TNotifyEvent Step = FForm.Timer1->OnTimer();
  // The handler keeps this, so the watch must outlive Timer1's steps.
  FForm.Timer1->SetOnTimer([this, Step](TObject* Sender) {
    try {
      Step(Sender);
    } catch (...) {
      StepReturned();
      throw;
    }
    StepReturned();
  });
}

void TScanWatch::StepReturned() {
  if (FEnded || FForm.Timer1->Enabled() || FForm.Timer2->Enabled() || FForm.Timer3->Enabled()) {
    return;
  }
  FEnded = true;
  FOnEnd(PortIndex >= 9 ? soFinished : soStopped);
}
