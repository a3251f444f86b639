// What the layer knows about each OS thread that calls into it, whether it was started by
// CreateThread or not: its id, the condition it sleeps on in a wait, whether it has been
// terminated, and its message queue once it has one.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <memory>

namespace win32::kernel {

class ThreadState {
 public:
  explicit ThreadState(DWORD id) : id_(id) {}
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;

  // The calling thread's state, made on its first call into the layer and kept until the thread
  // ends (for ever, for a thread parked by TerminateThread).
  static ThreadState& current();
  static std::shared_ptr<ThreadState> current_shared();

  // The OS thread id (what GetCurrentThreadId reports).
  DWORD id() const { return id_; }

  // Notified, with the kernel lock held, by every object the thread waits on.
  std::condition_variable& wake() { return wake_; }

  // Set by TerminateThread; guarded by the kernel lock. Once set, the thread never returns from
  // a blocking call of the layer again.
  bool terminated() const { return terminated_; }
  void mark_terminated() { terminated_ = true; }

 private:
  const DWORD id_;
  std::condition_variable wake_;
  bool terminated_ = false;
};

}  // namespace win32::kernel
