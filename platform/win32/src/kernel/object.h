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

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace win32::kernel {

class ThreadState;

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
  // Called with the kernel lock held: the moment at which the object becomes signalled by the
  // passing of time alone (a message queue's next timer tick), or nullopt when only another
  // thread can signal it. A wait sleeps no later than this.
  virtual std::optional<std::chrono::steady_clock::time_point> signal_deadline() const {
    return std::nullopt;
  }

 private:
  friend class Wait;
  friend void notify_waiters(Object& object);
  // The threads currently blocked in a wait that includes this object; guarded by the kernel lock.
  std::vector<ThreadState*> waiters_;
};

// The lock that guards the signalled state of every waitable object.
std::mutex& lock();

// Wakes every thread waiting on `object`; call with the kernel lock held, after its state changed.
void notify_waiters(Object& object);

// Puts an object in the table and returns its new handle. A handle value is never given out
// again while the process lives, so a stale handle can only fail, never reach another object.
HANDLE insert(std::shared_ptr<Object> object);

// Nothing in here touches the thread's last error: the look-ups below are made inside Win32
// calls (an engine setting the event of a request it completed, a closed event among them), and
// only the Win32 function at the surface knows what its caller is to read. A caller that fails
// because a look-up found nothing sets the error itself (ERROR_INVALID_HANDLE, as a rule).

// The object a handle names, or null.
std::shared_ptr<Object> lookup(HANDLE handle);

// The object a handle names if it is a T, or null.
template <class T>
std::shared_ptr<T> lookup_as(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(lookup(handle));
}

// Signals or resets the event a handle names (an OVERLAPPED's hEvent). A null or stale handle is
// ignored and reported false: a request never fails because its caller closed the event.
bool set_event(HANDLE event);
bool reset_event(HANDLE event);

// Blocks the calling thread until one of `objects` is signalled (the lowest index wins; that
// object's on_wait_satisfied runs) or `milliseconds` pass (INFINITE: never; 0: only look).
// Returns the index, or WAIT_TIMEOUT. With no objects it is a plain sleep that only time or
// TerminateThread ends. The objects must be waitable. Never returns to a thread that has been
// terminated: see park_if_terminated().
DWORD wait_for(std::span<Object* const> objects, DWORD milliseconds);

// The objects a wait names, held for the length of the wait so a concurrent CloseHandle cannot
// free them under it. resolve() fails for a closed, unknown or non-waitable handle; the wait that
// asked reports ERROR_INVALID_HANDLE.
struct Waitables {
  std::vector<std::shared_ptr<Object>> held;
  std::vector<Object*> objects;
  bool resolve(std::span<const HANDLE> handles);
};

// Every blocking call of the layer calls this on entry and after each wake (wait_for does it
// itself): when TerminateThread has been called on the calling thread, the thread parks here for
// good, holding no lock of the layer and using no CPU, so it never runs again into code that may
// touch state its owner has freed. Must be called without the kernel lock held.
void park_if_terminated();

// Whether TerminateThread has been called on the calling thread. Takes the kernel lock: for a
// blocking call outside the kernel's waits, to see that it must stop sleeping (see
// ThreadState::set_interrupt).
bool is_terminated();

}  // namespace win32::kernel
