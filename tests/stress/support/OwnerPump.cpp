#include "OwnerPump.h"

#include "common/wait_until.h"

#include <windows.h>

#include <algorithm>

namespace stress {

namespace {

constexpr long long PumpSlice = 5;  // milliseconds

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
      // Wakes when a message comes, or after a slice of 5 ms at the latest: what `done` looks at
      // may change without a message (SendData is refused until the write worker has its queue),
      // and a slice of 100 ms made each such retry cost a tenth of a second.
      [](std::chrono::milliseconds left) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE,
                                  static_cast<DWORD>(std::min<long long>(left.count(), PumpSlice)),
                                  QS_ALLINPUT);
      });
}

void pump_for(std::chrono::milliseconds span) {
  // Nothing to wait for: the whole span is pumped.
  (void)pump_until([] { return false; }, span);
}

}  // namespace stress
