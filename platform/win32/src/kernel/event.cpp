#include "kernel/event.h"

#include "faults.h"

namespace win32::kernel {

void Event::on_wait_satisfied() {
  if (!manual_reset_)
    signalled_ = false;
}

void Event::set() {
  std::lock_guard guard(lock());
  signalled_ = true;
  notify_waiters(*this);
}

void Event::reset() {
  std::lock_guard guard(lock());
  signalled_ = false;
}

bool set_event(HANDLE event) {
  auto object = std::dynamic_pointer_cast<Event>(lookup(event));
  if (!object)
    return false;
  object->set();
  return true;
}

bool reset_event(HANDLE event) {
  auto object = std::dynamic_pointer_cast<Event>(lookup(event));
  if (!object)
    return false;
  object->reset();
  return true;
}

}  // namespace win32::kernel

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES /*lpEventAttributes*/, BOOL bManualReset,
                           BOOL bInitialState, LPCSTR lpName) {
  DWORD error = ERROR_SUCCESS;
  if (win32::faults::take("CreateEventA", &error)) {
    SetLastError(error);
    return nullptr;
  }
  if (lpName != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);  // events are private to the process here
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);  // Win32 reports ERROR_ALREADY_EXISTS here for a named event
  return win32::kernel::insert(
      std::make_shared<win32::kernel::Event>(bManualReset != FALSE, bInitialState != FALSE));
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
  auto event = win32::kernel::lookup_as<win32::kernel::Event>(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->set();
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
  auto event = win32::kernel::lookup_as<win32::kernel::Event>(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->reset();
  return TRUE;
}
