// The testing library's face of faults on demand: each call arms the layer's own table of faults,
// which the layer's functions and system-call wrappers read (src/faults.h).
#include "win32ext/faults.h"

#include "faults.h"

namespace win32ext {

using win32::faults::Fault;

void fail_next(std::string_view call, DWORD error, int count, int skip) {
  win32::faults::arm(call, {Fault::Of::kFunction, false, error}, count, skip);
}

void fail_next(std::string_view call, Errno error, int count, int skip) {
  win32::faults::arm(call, {Fault::Of::kSystemCall, false, static_cast<DWORD>(error.value)},
                     error.value > 0 ? count : 0, skip);
}

void return_next(std::string_view call, DWORD value, int count, int skip) {
  win32::faults::arm(call, {Fault::Of::kFunction, true, value}, count, skip);
}

void clear_faults() {
  win32::faults::clear();
}

}  // namespace win32ext
