// The testing library's face of the layer's observation points.
#include "win32ext/observation.h"

#include "kernel/object.h"
#include "kernel/thread_object.h"
#include "runtime/clock.h"
#include "runtime/debug_output.h"
#include "runtime/local_heap.h"

namespace win32ext {

std::string debug_output() {
  return win32::runtime::debug_output_sent();
}

void clear_debug_output() {
  win32::runtime::clear_debug_output_sent();
}

void set_time_origin(DWORD value) {
  // The full qualification matters: a bare set_time_origin(value) here would name this very
  // function and recurse without end.
  win32::runtime::set_time_origin(value);
}

long local_blocks_outstanding() {
  return win32::runtime::local_blocks_live();
}

long handles_outstanding() {
  return win32::kernel::handles_open();
}

bool thread_priority_applied(HANDLE thread) {
  auto object = win32::kernel::lookup_as<win32::kernel::ThreadObject>(thread);
  // The null test comes first, so a handle that yields no ThreadObject gives false and
  // priority_applied() is not called on it.
  return object && object->priority_applied();
}

long threads_parked() {
  // Qualified for the same reason as set_time_origin: unqualified, it would call itself.
  return win32::kernel::threads_parked();
}

}  // namespace win32ext
