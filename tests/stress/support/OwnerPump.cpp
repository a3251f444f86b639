#include "OwnerPump.h"

#include <windows.h>

namespace stress {

namespace {

using Clock = std::chrono::steady_clock;

void dispatch_waiting() {
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

DWORD left_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

}  // namespace

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    dispatch_waiting();
    if (done()) {
      return true;
    }
    if (Clock::now() >= deadline) {
      return false;
    }
    // Wakes at the deadline at the latest, or when a message comes.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(left_ms(deadline), 100),
                              QS_ALLINPUT);
  }
}

void pump_for(std::chrono::milliseconds span) {
  pump_until([] { return false; }, span);
}

}  // namespace stress
