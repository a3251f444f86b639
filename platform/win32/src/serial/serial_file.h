// A serial port handle: the kernel object behind a HANDLE from CreateFileA("COMn"), and the I/O
// engine that gives reads, writes and event waits their Win32 behaviour.
//
// Bytes are taken from the device as soon as they arrive into the handle's input buffer (at most
// the SetupComm input size, after which the device's own buffer and flow control take over), so
// the read time-outs, EV_RXCHAR and the COMSTAT counts are the engine's own and exact. Requests
// are served in order, one read and one write at a time, as a serial driver serves them.
//
// The Win32 request rules themselves (time-outs, events, purges, cancels, requests given up by
// their owner) are PortRules'; this class is the rest: the Win32-facing calls, the lock, the turns
// the process's serial reactor (io/reactor.h) gives it, in which it feeds the rules the time
// and what the device did, and the kernel objects (the OVERLAPPED events it sets once it has let
// go of its lock).
//
// Threads: an open port has no thread of its own. The reactor's one thread watches its device's
// descriptor and its next deadline (a request's timer, the device's next due moment) along with
// every other open port's, so an idle port costs no CPU. Every member may be called from any
// thread. Completion writes a request's OVERLAPPED, buffer and event word under the engine's
// lock; its event is set afterwards, without the lock.
//
// A request whose OVERLAPPED event handle has been closed is taken as given up by its owner,
// who may already have freed the OVERLAPPED, the buffer or the event word: from then on it is
// dropped without writing into any of them (GetOverlappedResult waiting on it reports
// ERROR_OPERATION_ABORTED). The handle table never gives a closed handle's value out again, so
// the test is exact.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kernel/object.h"
#include "serial/device.h"
#include "serial/port_rules.h"
#include "io/reactor.h"

namespace win32::serial {

// Requests pending when the handle is closed, purged or cancelled end with
// ERROR_OPERATION_ABORTED; once the device has gone away (the far end hung up, the adapter was
// unplugged) pending requests end, and later ones fail at once, with ERROR_DEVICE_NOT_CONNECTED
// (a read that already holds bytes ends successfully with them). Reads and writes the device says
// are stalled (a driver that has hung) are the one exception: purges and cancels pass them by.
class SerialFile final : public kernel::Object, private io::Reactor::Client {
 public:
  // Starts the engine on an opened device. nullptr with the last error set when the reactor
  // cannot take it on.
  static std::shared_ptr<SerialFile> start(std::unique_ptr<Device> device, const DCB& initial,
                                           bool overlapped);
  ~SerialFile() override;

  BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped);
  BOOL write(const void* data, DWORD size, DWORD* done, OVERLAPPED* overlapped);
  BOOL wait_event(DWORD* event_word, OVERLAPPED* overlapped);
  BOOL overlapped_result(OVERLAPPED* overlapped, DWORD* done, BOOL wait);
  BOOL cancel_io();
  BOOL purge(DWORD flags);
  BOOL clear_error(DWORD* errors, COMSTAT* stat);
  BOOL get_state(DCB* dcb);
  BOOL set_state(const DCB* dcb);
  BOOL get_timeouts(COMMTIMEOUTS* timeouts);
  BOOL set_timeouts(const COMMTIMEOUTS* timeouts);
  BOOL get_mask(DWORD* mask);
  BOOL set_mask(DWORD mask);
  BOOL setup(DWORD in_queue, DWORD out_queue);

  void on_close() override;
  // Tells the device of a call that needs nothing else of the engine (GetFileType).
  void note(const char* call);

 private:
  class Locked;

  SerialFile(std::unique_ptr<Device> device, const DCB& initial, bool overlapped);

  // Each of these runs with mutex_ held.
  // Why a call that needs the device may not run (a closed handle, a device gone away), or 0.
  // Calls that can still do their work on a device that has gone away (reading back a setting,
  // purging, results and cancelling) check only closed_.
  DWORD unusable() const;
  // Why a new request may not start, or 0; `device_error` is the device's answer to the call.
  DWORD refuse(DWORD device_error, bool event_wait);
  // A request to start: a spare one when one is free, so that a request costs no allocation.
  RequestPtr new_request(PortRequest::Kind kind, OVERLAPPED* overlapped);
  void begin(const RequestPtr& request);
  BOOL submit(Locked& locked, const RequestPtr& request, DWORD* done);
  // Sleeps until the request has finished or the calling thread is terminated; true: finished.
  bool wait_finished(Locked& locked, const RequestPtr& request);
  // Sleeps until `known()` (asked under the lock) or the calling thread is terminated; false:
  // terminated. Only what Locked::release announces, or the lock guards, can end the sleep.
  template <class Known>
  bool wait_known(Locked& locked, Known known);
  // One turn of the rules at `now`: what the device has for them, their timers, the output.
  void service(Clock::time_point now);
  // `calling`: the read whose ReadFile is under way on this thread (PortRules::landing).
  void take_input(Clock::time_point now, const PortRequest* calling = nullptr);
  void look_at_output_queue(Clock::time_point now);
  std::optional<Clock::time_point> next_deadline() const;
  short device_poll_events() const;
  void wake_if_poll_stale();
  bool event_closed(HANDLE event) const;
  // Asks the reactor for a turn. Without the lock as well: the device's waker calls it from its
  // own threads.
  void wake();
  // A turn on the reactor's thread: what the descriptor said, then the rules' timers and output.
  io::Reactor::Arming serve(const io::Reactor::Ready& ready) override;

  std::unique_ptr<Device> device_;
  const bool overlapped_;
  const bool device_sees_calls_;  // Device::sees_calls(), asked once
  const bool device_polled_;      // Device::poll_fd() gives a descriptor, asked once
  const bool receives_into_;      // Device::receives_into(), asked once
  const bool line_events_;        // Device::has_line_events(), asked once

  // Lock order: mutex_, then the kernel's own (an event's list of waiters, which set_event takes
  // only when a thread waits; kernel::lookup and reset_event take none). The engine takes its own
  // lock first and reaches into the kernel under it, never the other way round: no kernel code
  // calls into a serial file with a kernel lock held (on_close is called without one). Events of
  // finished requests are set only after mutex_ is let go (Locked::release). The reactor's lock
  // may be taken under mutex_ (wake), never the other way round: the reactor calls serve()
  // without it.
  mutable std::mutex mutex_;
  std::condition_variable finished_;  // a request's end became known
  PortRules rules_;                   // guarded by mutex_
  // Written under mutex_; read without it where a call needs nothing else of the engine.
  std::atomic<bool> closed_{false};
  // Events of ended requests taken to be set without the lock (Locked::release), and how many
  // of them are set and announced. A request leaves the rules before its event is set: a wait
  // for the result of one no longer found waits until all taken before it are set.
  std::uint64_t signals_taken_ = 0;  // guarded by mutex_
  std::atomic<std::uint64_t> signals_announced_{0};
  // Threads inside wait_known. Changed only under mutex_; read without it by a thread that
  // has announced requests, to know whether anybody is to be woken (Locked::release).
  std::atomic<int> waiters_{0};
  // Requests that may be started again once nothing but this list holds them. Every copy of a
  // request's pointer is made under mutex_, from a holder that only the lock lets anyone reach;
  // all but the ones Locked::release sets events for are dropped under it too, and a drop only
  // lowers the count. So a count of one seen under mutex_ stays one until the lock is let go.
  std::vector<RequestPtr> spares_;

  // What the reactor watches for this port until its next turn, as the last turn said.
  struct Armed {
    bool asleep = false;  // a turn has armed it (and none is under way: that holds the lock)
    int device_fd = -1;   // -1: no descriptor watched
    short events = 0;     // POLLIN / POLLOUT wanted of device_fd
    std::optional<Clock::time_point> deadline;
  };
  Armed armed_;

  // Set by start() before anything can wake the engine, never changed after: read without the
  // lock. 0 until the reactor has taken the port on.
  io::Reactor::Token token_ = 0;
};

}  // namespace win32::serial
