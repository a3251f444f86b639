// Waits: the one place where a thread of the layer goes to sleep.
//
// A wait first looks at its objects, in index order, each under its own mutex: a signalled
// object ends it there. A wait that must sleep registers its ThreadState with every object, then
// reads its wake count, looks again, and sleeps until the count moves on (an object changed under
// its mutex and woke it), its time is up or it is terminated; a change between the look and the
// sleep has already moved the count, so the sleep ends at once.
#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>
#include <thread>

#include "faults.h"
#include "kernel/object.h"
#include "kernel/thread_state.h"

namespace win32::kernel {

bool Object::try_acquire() {
  std::lock_guard guard(mutex_);
  return acquire();
}

void Object::wake_waiters() {
  for (ThreadState* waiter : waiters_)
    waiter->wake();
}

// Registration of one thread with the objects of one wait.
class Wait {
 public:
  Wait(std::span<Object* const> objects, ThreadState& self) : objects_(objects), self_(self) {
    for (Object* object : objects_) {
      std::lock_guard guard(object->mutex_);
      object->waiters_.push_back(&self_);
    }
  }
  Wait(const Wait&) = delete;
  Wait& operator=(const Wait&) = delete;
  ~Wait() {
    for (Object* object : objects_) {
      std::lock_guard guard(object->mutex_);
      std::erase(object->waiters_, &self_);
    }
  }

 private:
  std::span<Object* const> objects_;
  ThreadState& self_;
};

namespace {

// A wait that nothing can end: the thread stays blocked in the kernel, costing no CPU. The count
// of such threads is for tests to read; a counter on its own, tied to no other state, so an
// atomic is all it needs.
std::atomic<long> g_parked{0};

[[noreturn]] void park_forever() {
  ++g_parked;
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock hold(mutex);
  for (;;)
    never.wait(hold);
}

// The lowest index whose object is signalled (and taken), or objects.size().
std::size_t take_first(std::span<Object* const> objects) {
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (objects[i]->try_acquire())
      return i;
  }
  return objects.size();
}

}  // namespace

bool is_terminated() {
  return ThreadState::current().terminated();
}

void park_if_terminated() {
  if (is_terminated())
    park_forever();
}

DWORD wait_for(std::span<Object* const> objects, DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  ThreadState& self = ThreadState::current();
  if (!self.terminated()) {
    if (const std::size_t i = take_first(objects); i < objects.size())
      return static_cast<DWORD>(i);
    if (milliseconds == 0)
      return WAIT_TIMEOUT;
  }
  std::optional<Clock::time_point> deadline;
  if (milliseconds != INFINITE)
    deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  {
    Wait registration(objects, self);
    for (;;) {
      const std::uint64_t seen = self.wake_count();
      if (self.terminated())
        break;
      if (const std::size_t i = take_first(objects); i < objects.size())
        return static_cast<DWORD>(i);
      const Clock::time_point now = Clock::now();
      if (deadline && now >= *deadline)
        return WAIT_TIMEOUT;
      std::optional<Clock::time_point> wake_at = deadline;
      for (Object* object : objects) {
        if (auto due = object->signal_deadline())
          wake_at = wake_at ? std::min(*wake_at, *due) : *due;
      }
      self.sleep(seen, wake_at);
    }
  }
  park_forever();
}

bool Waitables::resolve(std::span<const HANDLE> handles) {
  held.resize(handles.size());
  if (!lookup_all(handles, held))
    return false;
  objects.reserve(handles.size() + 1);  // room for add()
  for (const auto& object : held) {
    if (!object->is_waitable())
      return false;
    objects.push_back(object.get());
  }
  return true;
}

}  // namespace win32::kernel

namespace {

// WaitForSingleObject and WaitForMultipleObjects, each with its own name for faults on demand.
DWORD wait_handles(std::string_view function, DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                   DWORD dwMilliseconds) {
  using namespace win32::kernel;
  park_if_terminated();
  if (auto fault = win32::faults::next(function))
    return fault->wait_result();
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (bWaitAll) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }
  DWORD result = WAIT_FAILED;
  if (nCount == 1) {
    // The usual wait, on one handle, holds its object without a list.
    const std::shared_ptr<Object> held = lookup(*lpHandles);
    Object* const object = held.get();
    if (object == nullptr || !object->is_waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    result = wait_for(std::span(&object, 1), dwMilliseconds);
  } else {
    Waitables waitables;
    if (!waitables.resolve(std::span(lpHandles, nCount))) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    result = wait_for(waitables.all(), dwMilliseconds);
  }
  return result == WAIT_TIMEOUT ? WAIT_TIMEOUT : WAIT_OBJECT_0 + result;
}

}  // namespace

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return wait_handles("WaitForSingleObject", 1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds) {
  return wait_handles("WaitForMultipleObjects", nCount, lpHandles, bWaitAll, dwMilliseconds);
}

void WINAPI Sleep(DWORD dwMilliseconds) {
  win32::kernel::park_if_terminated();
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  win32::kernel::wait_for({}, dwMilliseconds);
}

long win32::kernel::threads_parked() {
  return win32::kernel::g_parked.load();
}
