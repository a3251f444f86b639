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
    if (file_.observer_ != nullptr && !file_.closed_)
      file_.observer_->pending(rules.has_reads(), rules.has_writes(), rules.waiting());
    const bool ended = rules.take_ended();
    const std::vector<PortRules::Signal> events = rules.take_signals();
    file_.events_taken_ += events.size();
    lock_.unlock();
    // False only for an event its owner closed, who then wants nothing of the request.
    for (const auto& [request, event] : events)
      (void)kernel::set_event(event);
    if (!events.empty()) {
      // A wait for a result that came in meanwhile found the request ended and sleeps until its
      // event is set: the count of set events is the lock's to change.
      std::lock_guard guard(file_.mutex_);
      file_.events_set_ += events.size();
    }
    if (ended)
      file_.ended_.notify_all();
  }
  void relock() { lock_.lock(); }
  std::unique_lock<std::mutex>& lock() { return lock_; }

 private:
  SerialFile& file_;
  std::unique_lock<std::mutex> lock_;
};

}  // namespace win32::serial
