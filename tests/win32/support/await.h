// Waits, with a generous bound, for a condition the code under test offers no event for (a
// counter of the layer's observation points). Returns whether it came true.
#pragma once

#include <windows.h>

#include <chrono>

namespace quorvant::test {

template <class Condition>
bool await(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until)
      return false;
    Sleep(5);
  }
  return true;
}

}  // namespace quorvant::test
