// The millisecond clock: a monotonic count that wraps at 2^32, whose origin tests may move to
// reach the wrap without waiting 49.7 days.
#include <windows.h>

#include <atomic>
#include <chrono>

#include "win32ext.h"

namespace {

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

void win32ext::set_time_origin(DWORD value) {
  g_offset.store(value - raw_milliseconds());
}
