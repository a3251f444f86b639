// A plain Win32 message loop for the tests that run without Qt: dispatches the calling thread's
// queue until a condition holds or a deadline passes.
#pragma once

#include <windows.h>

#include "common/wait_until.h"

#include <algorithm>
#include <chrono>
#include <functional>

namespace vcl_test {

inline bool PumpUntil(const std::function<bool()>& Done,
                      std::chrono::milliseconds Limit = std::chrono::seconds(10)) {
  // Done is looked at after every message, so a test that counts messages sees each count.
  return quorvant::test::wait_until(
      [&] {
        MSG Message{};
        while (PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&Message);
          DispatchMessageA(&Message);
          if (Done()) {
            return true;
          }
        }
        return Done();
      },
      Limit,
      [](std::chrono::milliseconds Left) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE,
                                  static_cast<DWORD>(std::min<long long>(Left.count(), 20)),
                                  QS_ALLINPUT);
      });
}

}  // namespace vcl_test
