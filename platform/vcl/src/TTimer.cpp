/*
 * Raises OnTimer from the WM_TIMER messages of a window that each timer allocates for itself. The
 * setters only store their value; UpdateTimer alone starts and stops the system timer and keeps
 * FRunning in step with it.
 */
#include <vcl/TTimer.h>

#include <vcl/TypInfo.h>

#include "Backend.h"
#include "NotifyEvent.h"

namespace {
// Timer ids belong to a window, so every TTimer can use the same one.
constexpr UINT_PTR kTimerId = 1;
}

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  ClassInfo();
  FWindowHandle = AllocateHWnd([this](TMessage& Message) { WndProc(Message); });
}

TTimer::~TTimer() {
  // Clearing FEnabled makes UpdateTimer kill the timer, which has to happen while the window still
  // exists.
  FEnabled = false;
  UpdateTimer(false);
  DeallocateHWnd(FWindowHandle);
}

const TMetaClass& TTimer::ClassInfo() {
  static const TMetaClass& Info =
      TClassBuilder<TTimer, TComponent>("TTimer")
          .Boolean("Enabled", &TTimer::Enabled, &TTimer::SetEnabled, true)
          .Integer("Interval", &TTimer::Interval, &TTimer::SetInterval, 1000)
          .Event("OnTimer", &TTimer::OnTimer, &TTimer::SetOnTimer)
          .Register();
  return Info;
}

void TTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) {
    return;
  }
  FEnabled = Value;
  UpdateTimer(false);
}

void TTimer::SetInterval(UINT Value) {
  if (Value == FInterval) {
    return;
  }
  FInterval = Value;
  // A running timer must be restarted to take up the new interval; without the flag UpdateTimer
  // would see nothing to do.
  UpdateTimer(true);
}

void TTimer::SetOnTimer(TNotifyEvent Value) {
  FOnTimer = std::move(Value);
  // Replacing one handler by another keeps the current countdown; an empty handler stops the
  // timer.
  UpdateTimer(false);
}

void TTimer::UpdateTimer(bool Restart) {
  const bool ShouldRun = FEnabled && FInterval != 0 && FOnTimer && FWindowHandle != nullptr;
  if (ShouldRun == FRunning && !(Restart && ShouldRun)) {
    return;
  }
  if (FRunning) {
    KillTimer(FWindowHandle, kTimerId);
    FRunning = false;
  }
  if (ShouldRun) {
    // SetTimer on a timer that exists restarts it; a failure (no queue, a fault) leaves the
    // timer off, as Enabled would say on Windows only through an exception nothing here handles.
    FRunning = SetTimer(FWindowHandle, kTimerId, FInterval, nullptr) != 0;
  }
  vcl::backend::TimersChanged();
}

void TTimer::WndProc(TMessage& Message) {
  if (Message.Msg != WM_TIMER) {
    Message.Result = DefWindowProcA(FWindowHandle, Message.Msg, Message.WParam, Message.LParam);
    return;
  }
  vcl::detail::RaiseNotifyEvent(FOnTimer, this);
}
