/*
 * Drives TForm1 from a test. The constructor resets the global scan state before it creates the
 * form, pump_until turns the application's message loop, and grid and scan_over read the outcome
 * from the form's cells, its timers and PortIndex.
 */
#include "FormBench.h"

#include "common/wait_until.h"

#include <vcl/Forms.h>

#include <stdlib.h>

namespace stress {

FormBench::FormBench() {
  // Qt reads its platform when the GUI starts, which the first form does.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  PortIndex = 0;
  PortOpened = false;
  form_ = NewForm<TForm1>(nullptr);
  Form1 = form_;
  form_->Show();
}

FormBench::~FormBench() {
  // FreeAndNil clears form_ alone; Form1 holds the same address and would dangle if it were not
  // cleared too.
  FreeAndNil(form_);
  Form1 = nullptr;
}

Grid FormBench::grid() const {
  Grid rows;
  for (const TPortRow& row : PortRows) {
    rows.emplace_back((form_->*row.Ati3Cell)->Caption(), (form_->*row.Ath3Cell)->Caption());
  }
  return rows;
}

bool FormBench::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                           const std::function<void()>& each) {
  return quorvant::test::wait_until(
      [&] {
        if (each) {
          each();
        }
        return done();
      },
      timeout, [](std::chrono::milliseconds) { Application->HandleMessage(10); });
}

bool FormBench::scan_over() const {
  return PortIndex >= 9 && !form_->Timer1->Enabled() && !form_->Timer2->Enabled() &&
         !form_->Timer3->Enabled();
}

}  // namespace stress
