// Faults on demand: every point of the layer that a test may make fail asks here, by name, whether
// this call is one to fail: a Win32 function by its Win32 name ("CreateEventA"), a system-call
// wrapper by the name it reports its call by ("read", "ioctl(TIOCMGET)"). A fault is armed for
// one kind of call, and a point of the other kind passes it by, so a Win32 name and a call's name
// never stand for each other. Tests arm the faults through the testing library
// (win32ext/faults.h).
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

namespace win32::faults {

struct Fault {
  enum class Of { kFunction, kSystemCall };
  Of of = Of::kFunction;
  bool returns_value = false;  // return_next: `code` is what a wait returns instead of waiting
  DWORD code = 0;  // the Win32 error (an errno, for a system call), or the value to return

  // What a wait returns for it: the armed value, or WAIT_FAILED with the armed error as the
  // thread's last error.
  DWORD wait_result() const {
    if (returns_value)
      return code;
    SetLastError(code);
    return WAIT_FAILED;
  }
};

// The fault armed for `call`, a call of kind `of`, when this call is one of those to take it;
// nullopt otherwise (and at the cost of one load while nothing at all is armed). Any thread.
std::optional<Fault> next(std::string_view call, Fault::Of of = Fault::Of::kFunction);

// What the testing library arms: the next `count` calls of `call`, after `skip` that run as
// usual, take `fault`. One fault per name at a time: arming replaces it; a count of 0 disarms.
void arm(std::string_view call, Fault fault, int count, int skip);
// Forgets every armed fault.
void clear();

}  // namespace win32::faults
