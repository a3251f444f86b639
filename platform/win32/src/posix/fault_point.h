// Where faults armed by tests (win32ext::fail_next with an Errno) enter the system-call wrappers,
// and the only place: a wrapper makes its call through here, and a call armed to fail fails as the
// real one does (-1 with errno set), so that the wrapper's own handling of that errno runs and
// every caller above sees a fault exactly as it would see the real failure. Private to posix/.
#pragma once

#include <cerrno>
#include <string_view>

#include "faults.h"

namespace win32::sys {

// Makes the system call `call` (its reported name) by running `system_call`, unless a test armed
// it to fail: then returns -1 with errno set to the armed error, without making the call.
template <class SystemCall>
auto call_or_fault(std::string_view call, SystemCall&& system_call) -> decltype(system_call()) {
  if (const auto fault = faults::next(call, faults::Fault::Of::kSystemCall)) {
    errno = static_cast<int>(fault->code);
    return static_cast<decltype(system_call())>(-1);
  }
  return system_call();
}

// The same for calls that return their error number instead of setting errno (pthread_*):
// the armed error, or what `system_call` returns.
template <class SystemCall>
int call_or_fault_returning_error(std::string_view call, SystemCall&& system_call) {
  if (const auto fault = faults::next(call, faults::Fault::Of::kSystemCall))
    return static_cast<int>(fault->code);
  return system_call();
}

}  // namespace win32::sys
