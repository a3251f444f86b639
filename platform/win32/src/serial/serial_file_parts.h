// The inner type of SerialFile that both of its source files use: the engine's lock. Private to
// the engine.
#pragma once

#include <vector>

#include "serial/serial_file.h"

namespace win32::serial {

// The engine's lock, which on release tells the device what is pending and then sets the events
// of the requests that finished meanwhile, so no event is set (and no waiter woken into a lock
// we hold) while the engine's lock is held.
class SerialFile::Locked {
 public:
  explicit Locked(SerialFile& file) : file_(file), lock_(file.mutex_) {}
  ~Locked() { release(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  void release() {
    if (!lock_.owns_lock())
      return;
    PortRules& rules = file_.rules_;
    if (!file_.closed_.load(std::memory_order_relaxed))
      file_.device_->pending(rules.has_reads(), rules.has_writes(), rules.waiting());
    // Requests that ended without an event to set are known to their waiters now. The count of
    // waiters changes only under the lock, so it is exact here.
    if (rules.take_ended() && file_.waiters_.load(std::memory_order_relaxed) != 0)
      file_.finished_.notify_all();
    std::vector<PortRules::Signal> events = rules.take_signals();
    file_.signals_taken_ += events.size();
    lock_.unlock();
    if (events.empty())
      return;
    // False only for an event its owner closed, who then wants nothing of the request.
    for (const auto& [request, event] : events) {
      (void)kernel::set_event(event);
      request->announced.store(true);
    }
    file_.signals_announced_.fetch_add(events.size());
    // Most requests have nobody in wait_finished (a worker waits on the event itself), and then
    // the lock is not taken again: a worker woken by the event would only sleep on it. A waiter
    // counts itself, under the lock, before it looks at what it waits for; both that and the
    // announce above are sequentially consistent, so either it sees the announce or this sees its
    // count. The lock taken here then waits out a waiter between its look and its sleep, so the
    // wake is not lost.
    if (file_.waiters_.load() != 0) {
      { std::lock_guard guard(file_.mutex_); }
      file_.finished_.notify_all();
    }
    // The requests are let go of without the lock, after their announce, which is what the
    // engine reads before it starts a spare one again (new_request).
  }
  void relock() { lock_.lock(); }
  std::unique_lock<std::mutex>& lock() { return lock_; }

 private:
  SerialFile& file_;
  std::unique_lock<std::mutex> lock_;
};

}  // namespace win32::serial
