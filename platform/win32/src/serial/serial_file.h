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
// thread. A request completes under the engine's lock, which writes its OVERLAPPED, buffer and
// event word; the events of the requests that ended are set once the lock is let go, and
// GetOverlappedResult, which reads the OVERLAPPED under the same lock, waits for them.
//
// A request whose OVERLAPPED event handle has been closed is taken as given up by its owner,
// who may already have freed the OVERLAPPED, the buffer or the event word: from then on it is
// dropped without writing into any of them (GetOverlappedResult waiting on it reports
// ERROR_OPERATION_ABORTED). The handle table never gives a closed handle's value out again, so
// the test is exact.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "serial/device.h"
#include "serial/file.h"
#include "serial/port_rules.h"
#include "io/reactor.h"

namespace win32::serial {

// Requests pending when the handle is closed, purged or cancelled end with
// ERROR_OPERATION_ABORTED; once the device has gone away (the far end hung up, the adapter was
// unplugged) pending requests end, and later ones fail at once, with ERROR_DEVICE_NOT_CONNECTED
// (a read that already holds bytes ends successfully with them). Reads and writes the device says
// are stalled (a driver that has hung) are the one exception: purges and cancels pass them by.
class SerialFile final : public File, private io::Reactor::Client {
 public:
  // Starts the engine on an opened device. nullptr with the last error set when the reactor
  // cannot take it on.
  static std::shared_ptr<SerialFile> start(std::unique_ptr<Device> device, const DCB& initial,
                                           bool overlapped);
  ~SerialFile() override;

  DWORD type() override;
  BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
  BOOL write(const void* data, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
  BOOL overlapped_result(OVERLAPPED* overlapped, DWORD* done, BOOL wait) override;
  BOOL cancel_io() override;
  BOOL wait_event(DWORD* event_word, OVERLAPPED* overlapped) override;
  BOOL purge(DWORD flags) override;
  BOOL clear_error(DWORD* errors, COMSTAT* stat) override;
  BOOL get_state(DCB* dcb) override;
  BOOL set_state(const DCB* dcb) override;
  BOOL get_timeouts(COMMTIMEOUTS* timeouts) override;
  BOOL set_timeouts(const COMMTIMEOUTS* timeouts) override;
  BOOL get_mask(DWORD* mask) override;
  BOOL set_mask(DWORD mask) override;
  BOOL setup(DWORD in_queue, DWORD out_queue) override;

  void on_close() override;

 private:
  class Locked;

  SerialFile(std::unique_ptr<Device> device, const DCB& initial, bool overlapped);

  // Each of these runs with mutex_ held.
  // Tells the observer, if the device has one, of a call on the handle.
  void observe(const Call& call);
  // Why a call that needs the device may not run (a closed handle, a device gone away), or 0.
  // Calls that can still do their work on a device that has gone away (reading back a setting,
  // purging, results and cancelling) check only closed_.
  DWORD unusable() const;
  // Why a new request may not start, or 0.
  DWORD refuse(bool event_wait);
  void begin(const RequestPtr& request);
  BOOL submit(Locked& locked, const RequestPtr& request, DWORD* done);
  // Sleeps until the request has finished and the events of every request that ended before it
  // are set, or the calling thread is terminated; true: the request has ended.
  bool wait_ended(Locked& locked, const RequestPtr& request);
  // Sleeps until the events of the requests that have ended so far are set; false: the calling
  // thread was terminated.
  bool wait_events_set(Locked& locked);
  // Sleeps until `known()` (asked under the lock) or the calling thread is terminated; false:
  // terminated. What this thread's own call ended is told (Locked::release) before it sleeps.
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
  Observer* const observer_;  // Device::observer(), asked once; the device's, lives as long
  const bool device_polled_;  // Device::poll_fd() gives a descriptor, asked once
  const bool receives_into_;  // Device::receives_into(), asked once
  const bool line_events_;    // Device::has_line_events(), asked once

  // Lock order: mutex_, then whatever the kernel takes for a look-up or an event (kernel::lookup,
  // reset_event, set_event). The engine takes its own lock first and reaches into the kernel
  // under it, never the other way round: no kernel code calls into a serial file with a kernel
  // lock held (CloseHandle calls on_close once it has let the handle table go). Events of
  // finished requests are set only after mutex_ is let go (Locked::release). The reactor's lock
  // may be taken under mutex_ (wake), never the other way round: the reactor calls serve()
  // without it.
  mutable std::mutex mutex_;
  std::condition_variable ended_;  // a request ended, or the events of ended ones were set
  // Everything below is guarded by mutex_.
  PortRules rules_;
  bool closed_ = false;
  // Events of ended requests taken to be set without the lock (Locked::release), and how many
  // of those are set. A request has left the rules by the time its event is set: a wait for its
  // result waits until every event taken before it is set.
  std::uint64_t events_taken_ = 0;
  std::uint64_t events_set_ = 0;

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
