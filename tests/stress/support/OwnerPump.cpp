#include "OwnerPump.h"

#include "common/wait_until.h"

#include <windows.h>

#include <algorithm>

namespace stress {

namespace {

void dispatch_waiting() {
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return quorvant::test::wait_until(
      [&] {
        dispatch_waiting();
        return done();
      },
      timeout,
      // Wakes at the bound at the latest, or when a message comes.
      [](std::chrono::milliseconds left) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE,
                                  static_cast<DWORD>(std::min<long long>(left.count(), 100)),
                                  QS_ALLINPUT);
      });
}

void pump_for(std::chrono::milliseconds span) {
  // Nothing to wait for: the whole span is pumped.
  (void)pump_until([] { return false; }, span);
}

}  // namespace stress
