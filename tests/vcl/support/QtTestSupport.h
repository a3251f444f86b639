// Shared by the tests that run Qt: the offscreen platform (set before Qt starts, so no test ever
// opens a window on a real display) and waiting on the event loop with a deadline.
#pragma once

#include <vcl/Forms.h>

#include "common/wait_until.h"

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
  return quorvant::test::wait_until(
      Done, Limit, [](std::chrono::milliseconds) { Application->HandleMessage(20); });
}

// Runs the event loop for a while, for "nothing more happens" checks.
inline void RunFor(std::chrono::milliseconds Span) {
  RunUntil([] { return false; }, Span);
}

}  // namespace vcl_test
