// Waiting for a condition that nothing signals to the test (a counter of the code under test, a
// file's size, a device's record of its calls, a message queue that needs pumping): look, and
// between looks let a little time pass. Bounds are generous: reached only when something is
// broken, so a loaded machine makes a wait slower, never wrong.
#pragma once

#include <chrono>
#include <functional>

namespace quorvant::test {

// What passes time between two looks; `left` is the time to the bound (more than 0), and a pause
// returns within it. A message pump passes one that sleeps on its queue and dispatches.
using Pause = std::function<void(std::chrono::milliseconds left)>;

// Sleeps a millisecond, never past `left`: the pause of a plain poll.
void nap(std::chrono::milliseconds left);

// Looks at `done` until it holds or `bound` has passed, calling `pause` between looks. Returns
// whether `done` held at the last look, which comes after the bound at the latest.
[[nodiscard]] bool wait_until(const std::function<bool()>& done,
                              std::chrono::milliseconds bound = std::chrono::seconds(5),
                              const Pause& pause = nap);

}  // namespace quorvant::test
