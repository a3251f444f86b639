// Waits: the one place where a thread of the layer goes to sleep.
//
// A waiting thread registers its ThreadState with every object it waits on, under the kernel
// lock, and sleeps on its own condition variable with that lock; whoever changes an object's
// state does so under the same lock and notifies the registered threads. The check of the
// objects and the sleep are therefore one step for anyone who could signal them.
#include <algorithm>
#include <atomic>
#include <string_view>
#include <thread>

#include "faults.h"
#include "kernel/immortal.h"
#include "kernel/object.h"
#include "kernel/thread_state.h"
#include "win32ext.h"

namespace win32::kernel {

std::mutex& lock() {
  static Immortal<std::mutex> instance;
  return instance.get();
}

void notify_waiters(Object& object) {
  for (ThreadState* waiter : object.waiters_)
    waiter->wake().notify_all();
}

// Registration of one thread with the objects of one wait; lives under the kernel lock.
class Wait {
 public:
  Wait(std::span<Object* const> objects, ThreadState& self) : objects_(objects), self_(self) {
    for (Object* object : objects_)
      object->waiters_.push_back(&self_);
  }
  Wait(const Wait&) = delete;
  Wait& operator=(const Wait&) = delete;
  ~Wait() {
    for (Object* object : objects_)
      std::erase(object->waiters_, &self_);
  }

 private:
  std::span<Object* const> objects_;
  ThreadState& self_;
};

namespace {

// A wait that nothing can end: the thread stays blocked in the kernel, costing no CPU.
std::atomic<long> g_parked{0};

[[noreturn]] void park_forever() {
  ++g_parked;
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock hold(mutex);
  for (;;)
    never.wait(hold);
}

}  // namespace

bool is_terminated() {
  std::lock_guard guard(lock());
  return ThreadState::current().terminated();
}

void park_if_terminated() {
  if (is_terminated())
    park_forever();
}

DWORD wait_for(std::span<Object* const> objects, DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  ThreadState& self = ThreadState::current();
  std::optional<Clock::time_point> deadline;
  if (milliseconds != INFINITE)
    deadline = Clock::now() + std::chrono::milliseconds(milliseconds);

  std::unique_lock hold(lock());
  {
    Wait registration(objects, self);
    for (;;) {
      if (self.terminated())
        break;
      for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->is_signalled()) {
          objects[i]->on_wait_satisfied();
          return static_cast<DWORD>(i);
        }
      }
      const Clock::time_point now = Clock::now();
      if (deadline && now >= *deadline)
        return WAIT_TIMEOUT;
      std::optional<Clock::time_point> wake_at = deadline;
      for (Object* object : objects) {
        if (auto due = object->signal_deadline())
          wake_at = wake_at ? std::min(*wake_at, *due) : *due;
      }
      if (wake_at) {
        self.wake().wait_until(hold, *wake_at);
      } else {
        self.wake().wait(hold);
      }
    }
  }
  hold.unlock();
  park_forever();
}

bool Waitables::resolve(std::span<const HANDLE> handles) {
  for (HANDLE handle : handles) {
    auto object = lookup(handle);
    if (!object || !object->is_waitable())
      return false;
    objects.push_back(object.get());
    held.push_back(std::move(object));
  }
  return true;
}

}  // namespace win32::kernel

namespace {

// WaitForSingleObject and WaitForMultipleObjects, each with its own name for faults on demand.
DWORD wait_handles(std::string_view function, DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                   DWORD dwMilliseconds) {
  win32::kernel::park_if_terminated();
  if (DWORD faulted = 0; win32::faults::take_wait(function, &faulted))
    return faulted;
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (bWaitAll) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }
  win32::kernel::Waitables waitables;
  if (!waitables.resolve(std::span(lpHandles, nCount))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  const DWORD result = win32::kernel::wait_for(waitables.objects, dwMilliseconds);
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

long win32ext::threads_parked() {
  return win32::kernel::g_parked.load();
}
