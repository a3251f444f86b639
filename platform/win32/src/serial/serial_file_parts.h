// The two inner types of SerialFile that both of its source files use: one request, and the
// engine's lock. Private to the engine.
#pragma once

#include <thread>
#include <vector>

#include "serial/serial_file.h"

namespace win32::serial {

struct SerialFile::Request {
  enum class Kind { kRead, kWrite, kWait };
  explicit Request(Kind k) : kind(k) {}

  const Kind kind;
  OVERLAPPED* overlapped = nullptr;
  char* read_to = nullptr;
  const char* write_from = nullptr;
  DWORD size = 0;
  DWORD done = 0;
  DWORD* event_word = nullptr;
  DWORD event_result = 0;
  std::thread::id issuer = std::this_thread::get_id();

  bool begun = false;  // its timers run: it is at the head of its queue
  ReadPlan plan;
  std::optional<Clock::time_point> total_deadline;
  std::optional<Clock::time_point> interval_deadline;

  // The OVERLAPPED's event as the request began with it. Once that handle is closed the
  // request's owner has given it up, and its memory (OVERLAPPED, buffer, event word) may be gone:
  // the request is then dropped without writing anywhere.
  HANDLE event = nullptr;
  bool orphaned = false;

  bool finished = false;
  // Its end is known to its waiters: finished, and its event (if it has one) set. A wait for the
  // result returns only then, so that, as on Windows, the event is signalled by the time
  // GetOverlappedResult returns and the caller may close it.
  bool announced = false;
  DWORD error = 0;
};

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
    if (!file_.closed_) {
      file_.device_->pending(!file_.reads_.empty(), !file_.writes_.empty(), file_.wait_ != nullptr);
    }
    std::vector<std::pair<RequestPtr, HANDLE>> events;
    events.swap(file_.to_signal_);
    lock_.unlock();
    if (events.empty())
      return;
    for (const auto& [request, event] : events)
      kernel::set_event(event);
    std::lock_guard guard(file_.mutex_);
    for (const auto& [request, event] : events)
      request->announced = true;
    file_.finished_.notify_all();
  }
  void relock() { lock_.lock(); }
  std::unique_lock<std::mutex>& lock() { return lock_; }

 private:
  SerialFile& file_;
  std::unique_lock<std::mutex> lock_;
};

}  // namespace win32::serial
