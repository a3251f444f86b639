// The owner's side of a test on the Win32 queue: the calling thread dispatches its messages (a
// component's hidden window, a timer, a utility window) while it waits for a condition. Header
// only, so that the tests that run on Windows use it with the system's own queue and the others
// with the Win32 layer's, without a library of their own.
#pragma once

#include <windows.h>

#include "common/wait_until.h"

#include <algorithm>
#include <chrono>
#include <functional>

namespace quorvant::test {

// Dispatches what is in the calling thread's queue now.
inline void dispatch_pending() {
  MSG message{};
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Dispatches the calling thread's messages until `done` holds or `timeout` passes; returns
// done(). `done` is looked at after every message, so a test that counts messages sees each
// count. In between it sleeps in MsgWaitForMultipleObjects, which wakes when input comes or after
// a slice of 5 ms: what `done` looks at may change without a message (SendData is refused until
// the write worker has its queue, a device records a call), and a slice of 100 ms made each such
// retry cost a tenth of a second.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return wait_until(
      [&] {
        MSG message{};
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&message);
          DispatchMessageA(&message);
          if (done())
            return true;
        }
        return done();
      },
      timeout,
      [](std::chrono::milliseconds left) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE,
                                  static_cast<DWORD>(std::min<long long>(left.count(), 5)),
                                  QS_ALLINPUT);
      });
}

// Dispatches messages for the whole of `span`: for "nothing more arrives" and for letting traffic
// flow.
inline void pump_for(std::chrono::milliseconds span) {
  (void)pump_until([] { return false; }, span);
}

}  // namespace quorvant::test
