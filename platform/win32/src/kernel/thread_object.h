// A thread started by CreateThread, as its handle sees it. The object outlives the OS thread: it
// keeps the exit code and the signalled state for as long as a handle names it, and the OS thread
// is detached, so nothing ever joins it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "kernel/object.h"
#include "kernel/thread_state.h"

namespace win32::kernel {

class ThreadObject final : public Object {
 public:
  ThreadObject(LPTHREAD_START_ROUTINE routine, void* parameter, bool suspended)
      : routine_(routine), parameter_(parameter), suspend_count_(suspended ? 1 : 0) {}

  bool is_waitable() const override { return true; }

  // Starts the OS thread and waits until it has reported its id (so CreateThread can return
  // it); a suspended thread then waits for resume() before it runs its routine.
  bool start(std::shared_ptr<ThreadObject> self, std::size_t stack_size);

  DWORD id() const { return state_->id(); }
  // The previous suspend count.
  DWORD resume();
  DWORD exit_code() const;
  // Marks the thread terminated, ends it with `exit_code` for its waiters and wakes it from any
  // wait of the layer, where it parks (see park_if_terminated).
  void terminate(DWORD exit_code);

  // The priority the last SetThreadPriority asked for, and whether the OS took it.
  int priority() const;
  bool priority_applied() const;
  bool set_priority(int priority);

 private:
  bool acquire() override { return ended_; }
  static void* entry(void* argument);
  void run();
  void finish(DWORD exit_code);

  const LPTHREAD_START_ROUTINE routine_;
  void* const parameter_;
  // state_ reported, or the thread resumed or terminated; waited for with mutex() held.
  std::condition_variable changed_;

  // Guarded by mutex(); state_ is set once the OS thread runs, then constant.
  std::shared_ptr<ThreadState> state_;
  DWORD suspend_count_;
  bool ended_ = false;
  DWORD exit_code_ = STILL_ACTIVE;
  int priority_ = THREAD_PRIORITY_NORMAL;
  bool priority_applied_ = true;
  int base_nice_ = 0;  // the OS thread's nice value when it started: THREAD_PRIORITY_NORMAL
};

}  // namespace win32::kernel
