// The millisecond clocks: monotonic counts that wrap at 2^32, whose origin tests may move to
// reach the wrap without waiting 49.7 days. timeGetTime reads the fine clock, to the millisecond,
// for the component's timing; GetTickCount reads the coarse one the scheduler's tick advances, as
// Windows' does (its resolution is the system timer's, 10 to 16 ms there, a few ms here), for
// stamps that only need that much, such as a posted message's time, at a fraction of the cost.
// Both count from the same origin, so a tick count never runs ahead of timeGetTime by more than
// the rounding of a millisecond.
#include <windows.h>

#include <atomic>
#include <chrono>

#include "posix/system.h"
#include "runtime/clock.h"

namespace {

// The origin's shift, set by tests (set_time_origin) while other threads read the clocks: a value
// on its own, tied to no other state, for which an atomic is the simplest correct form.
std::atomic<DWORD> g_offset{0};

DWORD raw_milliseconds() {
  const auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_boot).count();
  return static_cast<DWORD>(static_cast<unsigned long long>(ms));  // modulo 2^32
}

}  // namespace

DWORD WINAPI timeGetTime() {
  return raw_milliseconds() + g_offset.load();
}

DWORD WINAPI GetTickCount() {
  return static_cast<DWORD>(win32::sys::coarse_monotonic_milliseconds()) + g_offset.load();
}

void win32::runtime::set_time_origin(DWORD value) {
  g_offset.store(value - raw_milliseconds());
}
