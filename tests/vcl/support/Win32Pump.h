// A plain Win32 message loop for the tests that run without Qt: dispatches the calling thread's
// queue until a condition holds or a deadline passes.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

namespace vcl_test {

inline bool PumpUntil(const std::function<bool()>& Done,
                      std::chrono::milliseconds Limit = std::chrono::seconds(10)) {
  const auto Deadline = std::chrono::steady_clock::now() + Limit;
  while (true) {
    MSG Message{};
    while (PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&Message);
      DispatchMessageA(&Message);
      if (Done()) {
        return true;
      }
    }
    if (Done()) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= Deadline) {
      return false;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

}  // namespace vcl_test
