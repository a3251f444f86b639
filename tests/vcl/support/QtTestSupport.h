// Shared by the tests that run Qt: the offscreen platform (set before Qt starts, so no test ever
// opens a window on a real display) and waiting on the event loop with a deadline.
#pragma once

#include <vcl/Forms.h>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace vcl_test {

// Called from a static initialiser of every Qt test program.
inline bool UseOffscreenPlatform() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return true;
}

// Runs the application's event loop until Done() holds or Limit passes; returns Done().
inline bool RunUntil(const std::function<bool()>& Done,
                     std::chrono::milliseconds Limit = std::chrono::seconds(10)) {
  const auto Deadline = std::chrono::steady_clock::now() + Limit;
  while (!Done()) {
    if (std::chrono::steady_clock::now() >= Deadline) {
      return false;
    }
    Application->HandleMessage(20);
  }
  return true;
}

// Runs the event loop for a while, for "nothing more happens" checks.
inline void RunFor(std::chrono::milliseconds Span) {
  const auto Deadline = std::chrono::steady_clock::now() + Span;
  while (std::chrono::steady_clock::now() < Deadline) {
    Application->HandleMessage(20);
  }
}

}  // namespace vcl_test
