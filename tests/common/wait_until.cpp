#include "common/wait_until.h"

#include <algorithm>
#include <thread>

namespace quorvant::test {

namespace {

using Clock = std::chrono::steady_clock;

// Short beside every bound, and beside what a loop of many waits adds up to (a thousand
// start/stop cycles each wait for the write worker to take its first post).
constexpr std::chrono::milliseconds NapLength{1};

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
