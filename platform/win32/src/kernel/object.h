// Kernel objects and the handle table: the contract between the parts of the layer.
//
// Every HANDLE the layer gives out names an Object in one process-wide table (kernel/
// handle_table.cpp), which holds a shared_ptr to it; a look-up returns a shared_ptr of its own, so
// what a call found stays alive until the call is done with it, whatever another thread closes
// meanwhile. A handle value is never given out twice, so a closed or stale handle finds nothing.
//
// Waitable objects (events, threads, message queues) keep their signalled state under their own
// mutex, which also guards the list of threads waiting on them. A wait looks at each object
// under its mutex, registers with each (under the same mutex), and looks again before it sleeps;
// a change of state that may end a wait is made under the object's mutex, which wakes every
// registered waiter, so no wake-up is lost between a look and the sleep. There is no lock over
// all objects: a thread holds one object's mutex at a time, and under it at most the mutex a
// waiter sleeps on.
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
#include <typeinfo>
#include <type_traits>
#include <vector>

namespace win32::kernel {

class ThreadState;

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // Whether WaitForSingleObject may be called on it at all.
  virtual bool is_waitable() const { return false; }
  // Would a wait on the object be satisfied now? If so the wait takes it: an auto-reset event
  // resets itself here, and of several threads asking at once exactly one gets it. Any thread,
  // holding no lock of the layer.
  bool try_acquire();
  // Called when the handle naming the object is closed; a serial file aborts its pending
  // requests here and returns once they have completed.
  virtual void on_close() {}
  // The moment at which the object becomes signalled by the passing of time alone (a message
  // queue's next timer tick), or nullopt when only another thread can signal it. A wait sleeps no
  // later than this. Any thread, holding no lock of the layer.
  virtual std::optional<std::chrono::steady_clock::time_point> signal_deadline() const {
    return std::nullopt;
  }

 protected:
  // Guards the object's waitable state and its waiters: a subclass keeps what acquire() reads
  // under it.
  std::mutex& mutex() const { return mutex_; }
  // Wakes every thread waiting on the object; call with mutex() held, after a change of state
  // that may satisfy a wait.
  void wake_waiters();

 private:
  friend class Wait;
  // try_acquire() with mutex() held.
  virtual bool acquire() { return false; }

  mutable std::mutex mutex_;
  std::vector<ThreadState*> waiters_;  // guarded by mutex_
};

// Puts an object in the table and returns its new handle. A handle value is never given out
// again while the process lives, so a stale handle can only fail, never reach another object.
HANDLE insert(std::shared_ptr<Object> object);

// Nothing in here touches the thread's last error: the look-ups below are made inside Win32
// calls (an engine setting the event of a request it completed, a closed event among them), and
// only the Win32 function at the surface knows what its caller is to read. A caller that fails
// because a look-up found nothing sets the error itself (ERROR_INVALID_HANDLE, as a rule).

// The object a handle names, or null, held for as long as the caller keeps it (past a close).
std::shared_ptr<Object> lookup(HANDLE handle);

// The objects `handles` name, into `objects` (as long as `handles`), in one look at the table;
// false when one of them names nothing.
bool lookup_all(std::span<const HANDLE> handles, std::span<std::shared_ptr<Object>> objects);

// The object a handle names if it is a T, or null; as lookup(). A final T is told by its type
// alone, without a cast that searches the hierarchy.
template <class T>
std::shared_ptr<T> lookup_as(HANDLE handle) {
  std::shared_ptr<Object> object = lookup(handle);
  if (object == nullptr)
    return nullptr;
  if constexpr (std::is_final_v<T>) {
    if (typeid(*object) != typeid(T))
      return nullptr;
    T* found = static_cast<T*>(object.get());
    return std::shared_ptr<T>(std::move(object), found);
  } else {
    return std::dynamic_pointer_cast<T>(std::move(object));
  }
}

// Signals or resets the event a handle names (an OVERLAPPED's hEvent). A null or stale handle is
// ignored and reported false: a request never fails because its caller closed the event.
bool set_event(HANDLE event);
bool reset_event(HANDLE event);

// Blocks the calling thread until one of `objects` is signalled (the lowest index wins; that
// object is taken, see try_acquire) or `milliseconds` pass (INFINITE: never; 0: only look).
// Returns the index, or WAIT_TIMEOUT. With no objects it is a plain sleep that only time or
// TerminateThread ends. The objects must be waitable and must stay alive for the call (held by
// the caller: the call sleeps). Never returns to a thread that has been
// terminated: see park_if_terminated().
DWORD wait_for(std::span<Object* const> objects, DWORD milliseconds);

// The objects a wait names, held for the length of the wait so a concurrent CloseHandle cannot
// free them under it. resolve() fails for a closed, unknown or non-waitable handle; the wait that
// asked reports ERROR_INVALID_HANDLE.
struct Waitables {
  std::vector<std::shared_ptr<Object>> held;
  std::vector<Object*> objects;
  bool resolve(std::span<const HANDLE> handles);
  // Appends an object the caller holds itself (the queue of MsgWaitForMultipleObjects).
  void add(Object* object) { objects.push_back(object); }
  std::span<Object* const> all() const { return objects; }
};

// Every blocking call of the layer calls this on entry and after each wake (wait_for does it
// itself): when TerminateThread has been called on the calling thread, the thread parks here for
// good, holding no lock of the layer and using no CPU, so it never runs again into code that may
// touch state its owner has freed.
void park_if_terminated();

// Handles open in the table, process-wide, and threads parked for good after TerminateThread:
// what the testing library reports of the kernel.
long handles_open();
long threads_parked();

// Whether TerminateThread has been called on the calling thread: for a blocking call outside the
// kernel's waits, to see that it must stop sleeping (see ThreadState::set_interrupt).
bool is_terminated();

}  // namespace win32::kernel
