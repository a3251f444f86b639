// Faults on demand: the layer's functions ask here whether a test wants them to fail, the Win32
// functions by their Win32 name, the system-call wrappers by the call's.
#pragma once

#include <windows.h>

#include <atomic>
#include <string_view>

namespace win32::faults {

// Whether any fault is armed at all; lets the hot paths skip the calls below with one load.
extern constinit std::atomic<bool> g_any_armed;
inline bool any_armed() {
  return g_any_armed.load(std::memory_order_relaxed);
}

// True when the test armed a failure for `function` and this call is one of those to fail; the
// error to report is stored in *error. Cheap when nothing is armed.
bool take(std::string_view function, DWORD* error);

// True when the test armed a value for `function` to return instead of doing its work
// (return_next) and this call is one of those; the value is stored in *value.
bool take_value(std::string_view function, DWORD* value);

// The faults of a wait function, both kinds: true when this call is to fail (*result is
// WAIT_FAILED and the armed error is the last error) or to return an armed value (*result is
// that value, the last error untouched).
bool take_wait(std::string_view function, DWORD* result);

// The errno a test armed for the system call `call` (win32ext::fail_next_syscall, by the name the
// wrapper reports), when this call is one of those to fail; 0 to make the call. Cheap when
// nothing is armed. Only the system-call wrappers (posix/) ask.
int take_errno(std::string_view call);

// What the testing library's faults on demand (win32ext/faults.h) arm. A function has one armed
// fault at a time, of one kind: `returns_value` arms a value to return (return_next) instead of an
// error to fail with. arm_call arms the errno of a system call by the name its wrapper reports;
// an errno of 0 disarms it. clear() forgets every armed fault.
void arm_function(std::string_view function, bool returns_value, DWORD code, int count, int skip);
void arm_call(std::string_view call, int error_number, int count, int skip);
void clear();

}  // namespace win32::faults
