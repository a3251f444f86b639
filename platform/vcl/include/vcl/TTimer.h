// Timers on Win32 timers (SetTimer on a utility window): OnTimer is raised by the owner thread's
// message loop each time Interval milliseconds have elapsed while Enabled, as WM_TIMER, after
// every posted message already queued. Setting Enabled to the value it has changes nothing: a
// running timer keeps its phase. Changing Interval of a running timer starts its interval anew;
// assigning OnTimer does not. No Win32 timer runs while Interval is 0 or OnTimer is unassigned.
// A timer belongs to the thread that created it: that thread's message loop raises OnTimer.
#pragma once

#include <vcl/TComponent.h>
#include <vcl/UtilityWindow.h>

#include <windows.h>

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  static const TMetaClass& ClassInfo();

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  UINT Interval() const { return FInterval; }
  void SetInterval(UINT Value);
  TNotifyEvent OnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent Value);

 private:
  void UpdateTimer(bool Restart);
  void WndProc(TMessage& Message);

  bool FEnabled = true;
  UINT FInterval = 1000;
  TNotifyEvent FOnTimer;
  HWND FWindowHandle = nullptr;
  bool FRunning = false;
};
