// Drives the main thread's Win32 message queue from Qt's event loop, in Windows' order:
// posted messages as soon as the queue's wake descriptor turns readable; WM_TIMER only when a
// QTimer set to the queue's next timer deadline fires, and then only after the posted messages
// and after the input and painting Qt has waiting. Lives on the main thread for the whole run.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

class TMessagePump final : public QObject {
 public:
  TMessagePump();

  // Sets the QTimer from the queue's next timer deadline. Called whenever timers may have
  // changed: before Qt's loop sleeps, after every dispatch, and by TTimer.
  void Rearm();
  // Dispatches the posted messages waiting now (up to a batch; the descriptor stays readable
  // for the rest), stopping where only timer ticks are left.
  void DrainPosted();
  // True on the thread whose queue this pump drives.
  bool OnItsThread() const;

 private:
  void TimerDue();
  void Dispatch(const struct MSG& Message);

  QSocketNotifier FWake;
  QTimer FTimer;
  bool FInTimerDue = false;
  unsigned long FThreadId;
};

// The pump of the main thread, or null before the application started.
TMessagePump* MainPump();
void SetMainPump(TMessagePump* Pump);
