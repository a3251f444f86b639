// A serial port handle: the kernel object behind a HANDLE from CreateFileA("COMn"), and the I/O
// engine that gives reads, writes and event waits their Win32 behaviour.
//
// Bytes are taken from the device as soon as they arrive into the handle's input buffer (at most
// the SetupComm input size, after which the device's own buffer and flow control take over), so
// the read time-outs, EV_RXCHAR and the COMSTAT counts are the engine's own and exact. Requests
// are served in order, one read and one write at a time, as a serial driver serves them.
//
// The Win32 request rules themselves (time-outs, events, purges, cancels, requests given up by
// their owner) are PortRules'; this class is the rest: the Win32-facing calls, the lock, the I/O
// thread that polls the device and feeds the rules the time and what the device did, and the
// kernel objects (the OVERLAPPED events it sets once it has let go of its lock).
//
// Threads: each open port has one I/O thread, blocked in poll() on the device's descriptor and
// an eventfd, with a time-out only while a request's timer runs, so an idle port costs no CPU.
// Every member may be called from any thread. Completion writes a request's OVERLAPPED, buffer
// and event word under the engine's lock; its event is set afterwards, without the lock.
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
#include <thread>

#include "kernel/object.h"
#include "posix/unique_fd.h"
#include "serial/device.h"
#include "serial/port_rules.h"

namespace win32::serial {

// Requests pending when the handle is closed, purged or cancelled end with
// ERROR_OPERATION_ABORTED; once the device has gone away (the far end hung up, the adapter was
// unplugged) pending requests end, and later ones fail at once, with ERROR_DEVICE_NOT_CONNECTED
// (a read that already holds bytes ends successfully with them). Reads and writes the device says
// are stalled (a driver that has hung) are the one exception: purges and cancels pass them by.
class SerialFile : public kernel::Object {
 public:
  // Starts the engine on an opened device. nullptr with the last error set when the I/O thread
  // cannot be started.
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
  void begin(const RequestPtr& request);
  BOOL submit(Locked& locked, const RequestPtr& request, DWORD* done);
  // Sleeps until the request has finished or the calling thread is terminated; true: finished.
  bool wait_finished(Locked& locked, const RequestPtr& request);
  // One turn of the rules at `now`: what the device has for them, their timers, the output.
  void service(Clock::time_point now);
  void take_input(Clock::time_point now);
  void look_at_output_queue(Clock::time_point now);
  std::optional<Clock::time_point> next_deadline() const;
  short device_poll_events() const;
  void wake_if_poll_stale();
  bool event_closed(HANDLE event) const;
  // Without the lock as well: the device's waker calls it from its own threads.
  void wake();
  void interrupt_io_thread();
  void run();

  std::unique_ptr<Device> device_;
  const bool overlapped_;

  // Lock order: mutex_, then the kernel's own (an event's list of waiters, which set_event takes
  // only when a thread waits; kernel::lookup and reset_event take none). The engine takes its own
  // lock first and reaches into the kernel under it, never the other way round: no kernel code
  // calls into a serial file with a kernel lock held (on_close is called without one). Events of
  // finished requests are set only after mutex_ is let go (Locked::release).
  mutable std::mutex mutex_;
  std::condition_variable finished_;  // a request's end became known
  PortRules rules_;                   // guarded by mutex_
  bool closed_ = false;
  bool stopping_ = false;

  // What the I/O thread waits on while it is in poll() without the lock.
  struct PollState {
    bool asleep = false;
    int device_fd = -1;  // -1: only the wake-up descriptor
    short events = 0;    // polled for on device_fd
    std::optional<Clock::time_point> deadline;
  };
  PollState poll_;

  // Set by start() before the I/O thread runs and never changed after: read without the lock.
  sys::UniqueFd wake_fd_;
  // A wake could not be delivered (the eventfd itself failed): the I/O thread no longer sleeps
  // without a time-out, so a request never waits on a wake that was lost.
  std::atomic<bool> wake_lost_{false};
  std::thread thread_;
  // The I/O thread is in, or on its way into, poll() (set before it reads wake_lost_), and how
  // many polls it has left: what a lost wake watches to know its interrupt has landed.
  std::atomic<bool> polling_{false};
  std::atomic<std::uint64_t> polls_{0};
  // thread_'s handle while it may be interrupted, for wake() on any thread (thread_ itself is not
  // read there: start() assigns it while a device may already wake the engine). A leaf lock:
  // nothing else is taken under it, and it may be taken with or without mutex_.
  std::mutex interrupt_mutex_;
  std::thread::native_handle_type io_thread_{};
};

}  // namespace win32::serial
