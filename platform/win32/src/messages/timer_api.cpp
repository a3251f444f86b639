// Timers and the hooks another event loop drives a thread's queue with.
#include <atomic>

#include "faults.h"
#include "messages/queue_registry.h"
#include "messages/window_registry.h"
#include <win32ext/message_pump.h>

namespace {

// Win32's bounds for a timer's interval (USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM).
constexpr UINT kMinimumInterval = 0x0000000A;
constexpr UINT kMaximumInterval = 0x7FFFFFFF;

// Ids for timers without a window, as Win32 makes them up; never 0.
std::atomic<UINT_PTR> g_next_thread_timer{1};

// The queue a timer of `hwnd` belongs on: the window owner's, or the caller's for a null one.
std::shared_ptr<win32::messages::MessageQueue> queue_for(HWND hwnd) {
  if (hwnd == nullptr)
    return win32::messages::current_queue();
  auto window = win32::messages::find_window(hwnd);
  return window ? window->queue.lock() : nullptr;
}

}  // namespace

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  if (auto fault = win32::faults::next("SetTimer")) {
    SetLastError(fault->code);
    return 0;
  }
  auto queue = queue_for(hWnd);
  if (!queue) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const UINT interval = uElapse < kMinimumInterval   ? kMinimumInterval
                        : uElapse > kMaximumInterval ? kMaximumInterval
                                                     : uElapse;
  // Without a window Win32 ignores the id asked for and returns a new one.
  const UINT_PTR id = hWnd == nullptr ? g_next_thread_timer++ : nIDEvent;
  queue->set_timer(hWnd, id, interval, lpTimerFunc);
  return hWnd == nullptr ? id : (nIDEvent != 0 ? nIDEvent : 1);
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  auto queue = queue_for(hWnd);
  if (!queue) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!queue->kill_timer(hWnd, uIDEvent)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

namespace win32ext {

int queue_wake_fd() {
  return win32::messages::current_queue()->wake_fd();
}

std::optional<std::chrono::milliseconds> next_timer_due() {
  auto due = win32::messages::current_queue()->next_timer_due();
  if (!due)
    return std::nullopt;
  // Rounded up: an event loop woken at this time finds the tick due, never just short of it.
  return std::chrono::ceil<std::chrono::milliseconds>(*due);
}

}  // namespace win32ext
