// What the layer knows about each OS thread that calls into it, whether it was started by
// CreateThread or not: its id, the condition it sleeps on in a wait, whether it has been
// terminated, and what must happen when it ends.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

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

  // How a waiting thread sleeps: it reads wake_count(), looks at what it waits for, and then
  // sleeps until the count has moved on from what it read (or `until` passes), so a wake() that
  // comes between the look and the sleep ends the sleep at once. Any thread may call wake().
  std::uint64_t wake_count() const;
  void sleep(std::uint64_t seen, std::optional<std::chrono::steady_clock::time_point> until);
  void wake();

  // Set by TerminateThread, before it wakes the thread. Once set, the thread never returns from
  // a blocking call of the layer again.
  bool terminated() const { return terminated_; }
  void mark_terminated() { terminated_ = true; }

  // A blocking call that sleeps outside the kernel's waits (a serial file's condition variable)
  // names, for the length of its sleep, how to wake it; TerminateThread runs that after marking
  // the thread terminated, holding no lock of the layer, and the woken call returns to a
  // park_if_terminated(). Set and cleared (an empty function) by the thread itself.
  void set_interrupt(std::function<void()> interrupt);
  void interrupt();

  // Work to do once when the thread is over for the layer: when it returns from its start
  // routine, when its thread-local storage is torn down, or when TerminateThread abandons it,
  // whichever comes first (so from any thread; hooks must be safe to run from another). The
  // message part unregisters the thread's queue here. A hook added after the end runs at once.
  void at_end(std::function<void()> hook);
  void end();

 private:
  const DWORD id_;
  mutable std::mutex sleep_mutex_;
  std::condition_variable sleep_;
  std::uint64_t wake_count_ = 0;  // guarded by sleep_mutex_
  // Set once, never cleared, and read at the entry of every blocking call of the layer, on the
  // thread itself, holding no lock: a one-way flag, for which an atomic is the simplest correct
  // form (the wake that follows its setting is what a sleeping thread acts on).
  std::atomic<bool> terminated_{false};

  std::mutex interrupt_mutex_;
  std::function<void()> interrupt_;  // guarded by interrupt_mutex_

  std::mutex end_mutex_;
  bool ended_ = false;  // guarded by end_mutex_
  std::vector<std::function<void()>> end_hooks_;
};

}  // namespace win32::kernel
