// Kernel objects and the handle table: the contract between the parts of the layer.
//
// Every HANDLE the layer gives out names a reference-counted Object in one process-wide table.
// Waitable objects (events, threads) keep their signalled state under the kernel lock; a thread
// that waits registers itself with each object it waits on and sleeps until one of them notifies
// it, so a wait costs no CPU until something happens and no wake-up is lost between a check and
// the sleep (both happen under the same lock).
//
// Serial files, windows' queues and anything else that completes a request signal an event with
// set_event(); that is the only way other parts of the layer touch waitable state.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>

namespace win32::kernel {

class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // Whether WaitForSingleObject may be called on it at all.
  virtual bool is_waitable() const { return false; }
  // Called with the kernel lock held: would a wait on the object be satisfied now?
  virtual bool is_signalled() const { return false; }
  // Called with the kernel lock held when a wait is satisfied by this object; an auto-reset
  // event resets itself here.
  virtual void on_wait_satisfied() {}
  // Called, without the kernel lock, when the handle naming the object is closed; a serial file
  // aborts its pending requests here and returns once they have completed.
  virtual void on_close() {}
};

// The lock that guards the signalled state of every waitable object.
std::mutex& lock();

// Wakes every thread waiting on `object`; call with the kernel lock held, after its state changed.
void notify_waiters(Object& object);

// Puts an object in the table and returns its new handle. A handle value is never given out
// again while the process lives, so a stale handle can only fail, never reach another object.
HANDLE insert(std::shared_ptr<Object> object);

// The object a handle names, or null with the last error set to ERROR_INVALID_HANDLE.
std::shared_ptr<Object> lookup(HANDLE handle);

template <class T>
std::shared_ptr<T> lookup_as(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(lookup(handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// Signals or resets the event a handle names (an OVERLAPPED's hEvent). A null or stale handle is
// ignored and reported false: a request never fails because its caller closed the event.
bool set_event(HANDLE event);
bool reset_event(HANDLE event);

}  // namespace win32::kernel
