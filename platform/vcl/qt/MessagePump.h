// Drives the main thread's Win32 message queue from Qt's event loop, in Windows' order:
// posted messages as soon as the queue's wake descriptor turns readable; WM_TIMER only when a
// QTimer set to the queue's next timer deadline fires, and then only after the posted messages
// and after the input and painting the window system has waiting. Lives on the main thread for
// the whole run.
//
// The pump knows nothing above it: what a quit request does and how waiting input is handled
// are its host's business, handed in at construction, so that the pump's order can be tested
// with an input source the test controls.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

struct MSG;

namespace vcl::detail {

// What the pump hands on. Called on the pump's thread only.
class TPumpHost {
 public:
  // The queue held WM_QUIT.
  virtual void QuitReceived() = 0;
  // Handles the input and painting the window system has waiting now, without waiting for more
  // and without the queue's own wake-ups (the pump drains those itself).
  virtual void HandlePendingInput() = 0;

 protected:
  ~TPumpHost() = default;
};

class TMessagePump final : public QObject {
 public:
  // Host must outlive the pump. Qt's application object must exist.
  explicit TMessagePump(TPumpHost& Host);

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
  void Dispatch(const ::MSG& Message);

  TPumpHost& FHost;
  QSocketNotifier FWake;
  QTimer FTimer;
  bool FInTimerDue = false;
  unsigned long FThreadId;
};

// The pump of the main thread, or null before the application started.
TMessagePump* MainPump();
void SetMainPump(TMessagePump* Pump);

}  // namespace vcl::detail
