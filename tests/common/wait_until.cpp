#include "common/wait_until.h"

#include <algorithm>
#include <thread>

namespace quorvant::test {

namespace {

using Clock = std::chrono::steady_clock;

// Short beside every bound, long enough that a poll costs the machine nothing worth measuring.
constexpr std::chrono::milliseconds NapLength{5};

}  // namespace

void nap(std::chrono::milliseconds left) {
  std::this_thread::sleep_for(std::min(left, NapLength));
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound,
                const Pause& pause) {
  const Clock::time_point deadline = Clock::now() + bound;
  for (;;) {
    if (done())
      return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      return false;
    pause(left);
  }
}

}  // namespace quorvant::test
