// One request of a port handle (a ReadFile, a WriteFile or a WaitCommEvent), as the request rules
// (PortRules) hold it from its start to its end, and how its OVERLAPPED says where it stands.
//
// OVERLAPPED.Internal holds STATUS_PENDING while a request runs, 0 on success and
// kFailedStatus | code when the request failed with a Win32 code. It is read by threads that do
// not hold the engine's lock (a caller polling HasOverlappedIoCompleted), hence the atomics.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "serial/device.h"
#include "serial/timeouts.h"

namespace win32::serial {

inline constexpr ULONG_PTR kFailedStatus = 0xE0000000;

inline ULONG_PTR load_status(OVERLAPPED* overlapped) {
  return std::atomic_ref<ULONG_PTR>(overlapped->Internal).load(std::memory_order_acquire);
}

inline void store_status(OVERLAPPED* overlapped, ULONG_PTR status) {
  std::atomic_ref<ULONG_PTR>(overlapped->Internal).store(status, std::memory_order_release);
}

// A request's flag that a thread sets without the engine's lock (Locked::release). It is copied
// only when a request is started again, which nothing else holds then.
class SharedFlag {
 public:
  SharedFlag() = default;
  SharedFlag(const SharedFlag& other) : flag_(other.load(std::memory_order_relaxed)) {}
  SharedFlag& operator=(const SharedFlag& other) {
    store(other.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }
  bool load(std::memory_order order = std::memory_order_seq_cst) const { return flag_.load(order); }
  void store(bool value, std::memory_order order = std::memory_order_seq_cst) {
    flag_.store(value, order);
  }

 private:
  std::atomic<bool> flag_{false};
};

struct PortRequest {
  enum class Kind { kRead, kWrite, kWait };

  // A request that has started: its OVERLAPPED (if any) says pending and remembers its event.
  // Resetting that event is the caller's, who owns the kernel objects.
  PortRequest(Kind k, OVERLAPPED* o) { start(k, o); }

  // Starts the request again as a new one: an engine keeps ended requests nobody holds any
  // longer, so that a request costs no allocation.
  void start(Kind k, OVERLAPPED* o) {
    *this = PortRequest();
    kind = k;
    overlapped = o;
    if (overlapped == nullptr)
      return;
    overlapped->InternalHigh = 0;
    store_status(overlapped, STATUS_PENDING);
    event = overlapped->hEvent;
  }

  Kind kind = Kind::kRead;
  OVERLAPPED* overlapped = nullptr;
  char* read_to = nullptr;
  const char* write_from = nullptr;
  DWORD size = 0;
  DWORD done = 0;
  DWORD* event_word = nullptr;
  DWORD event_result = 0;
  std::thread::id issuer = std::this_thread::get_id();  // CancelIo ends only its caller's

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
  // GetOverlappedResult returns and the caller may close it. Set under the engine's lock, or
  // after the event by the thread that set it, without the lock; then it is the last thing that
  // thread touches of the request.
  SharedFlag announced;
  DWORD error = 0;

 private:
  PortRequest() = default;
};

using RequestPtr = std::shared_ptr<PortRequest>;

}  // namespace win32::serial
