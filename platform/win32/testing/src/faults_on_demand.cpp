// The testing library's face of faults on demand: each call arms the layer's own fault table,
// which the layer's functions and system-call wrappers read.
#include "win32ext/faults.h"

#include "faults.h"

namespace win32ext {

void fail_next(std::string_view function, DWORD error, int count, int skip) {
  win32::faults::arm_function(function, false, error, count, skip);
}

void return_next(std::string_view function, DWORD value, int count, int skip) {
  win32::faults::arm_function(function, true, value, count, skip);
}

void fail_next_syscall(std::string_view call, int error_number, int count, int skip) {
  win32::faults::arm_call(call, error_number, count, skip);
}

void clear_faults() {
  win32::faults::clear();
}

}  // namespace win32ext
