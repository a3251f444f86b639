#include "kernel/event.h"

#include "faults.h"

namespace win32::kernel {

bool set_event(HANDLE event) {
  auto object = lookup_as<Event>(event);
  if (object == nullptr)
    return false;
  object->set();
  return true;
}

bool reset_event(HANDLE event) {
  auto object = lookup_as<Event>(event);
  if (object == nullptr)
    return false;
  object->reset();
  return true;
}

}  // namespace win32::kernel

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES /*lpEventAttributes*/, BOOL bManualReset,
                           BOOL bInitialState, LPCSTR lpName) {
  if (auto fault = win32::faults::next("CreateEventA")) {
    SetLastError(fault->code);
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
  using namespace win32::kernel;
  auto event = lookup_as<Event>(hEvent);
  if (event == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->set();
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
  using namespace win32::kernel;
  auto event = lookup_as<Event>(hEvent);
  if (event == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->reset();
  return TRUE;
}
