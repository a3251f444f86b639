// The inner type of SerialFile that both of its source files use: the engine's lock. Private to
// the engine.
#pragma once

#include <chrono>
#include <vector>

#include "serial/serial_file.h"

namespace win32::serial {

// The engine's lock, which on release tells the device what is pending and then sets the events
// of the requests that finished meanwhile, so no event is set (and no waiter woken into a lock
// we hold) while the engine's lock is held.
class SerialFile::Locked {
 public:
  explicit Locked(SerialFile& file) : file_(file), lock_(file.mutex_, std::defer_lock) {
    acquire();
  }
  ~Locked() { release(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  void release() {
    if (!lock_.owns_lock())
      return;
    PortRules& rules = file_.rules_;
    if (!file_.closed_.load(std::memory_order_relaxed))
      file_.device_->pending(rules.has_reads(), rules.has_writes(), rules.waiting());
    // Requests that ended without an event to set are known to their waiters now.
    if (rules.take_ended())
      file_.finished_.notify_all();
    std::vector<PortRules::Signal>& events = signalling();
    rules.take_signals(events);
    if (events.empty()) {
      lock_.unlock();
      return;
    }
    // Only a thread already waiting can be waiting for these requests: an ended request is in
    // none of the lists a new wait looks in. With none, the requests are let go of here, under
    // the lock (where the engine tells a spare request from one in use), and the lock is not
    // taken again, which would wait for whatever turn took it meanwhile.
    const bool awaited = file_.waiters_ > 0;
    if (!awaited) {
      for (auto& [request, event] : events)
        request.reset();
    }
    lock_.unlock();
    // False only for an event its owner closed, who then wants nothing of the request.
    for (const auto& [request, event] : events)
      (void)kernel::set_event(event);
    if (!awaited) {
      events.clear();
      return;
    }
    std::lock_guard guard(file_.mutex_);
    for (const auto& [request, event] : events)
      request->announced = true;
    events.clear();
    file_.finished_.notify_all();
  }
  void relock() { acquire(); }
  std::unique_lock<std::mutex>& lock() { return lock_; }

 private:
  // The events a release sets, kept by each thread with their room: a release sets them after it
  // has let go of the lock, so they cannot stay with the rules, and ending a request is to
  // allocate nothing. A thread releases one engine at a time (setting an event calls nothing
  // back).
  static std::vector<PortRules::Signal>& signalling() {
    thread_local std::vector<PortRules::Signal> events;
    return events;
  }

  // The lock is held for a few microseconds at most (a read or write system call of a few
  // kilobytes), while sleeping on it costs the sleeper a context switch and the holder a system
  // call to wake it: the reactor's turn and a caller's request meet here at every block that
  // arrives. A thread that finds it taken tries again for a moment before it sleeps, as an
  // adaptive mutex does; past that moment (the holder was preempted) it sleeps.
  void acquire() {
    constexpr auto kSpinFor = std::chrono::microseconds(20);
    if (lock_.try_lock())
      return;
    const auto until = Clock::now() + kSpinFor;
    do {
      for (int i = 0; i < 32; ++i) {
        pause();
        if (lock_.try_lock())
          return;
      }
    } while (Clock::now() < until);
    lock_.lock();
  }
  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  SerialFile& file_;
  std::unique_lock<std::mutex> lock_;
};

}  // namespace win32::serial
