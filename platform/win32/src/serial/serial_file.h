// A serial port handle: the kernel object behind a HANDLE from CreateFileA("COMn"), and the I/O
// engine that gives reads, writes and event waits their Win32 behaviour.
//
// Bytes are taken from the device as soon as they arrive into the handle's input buffer (at most
// the SetupComm input size, after which the device's own buffer and flow control take over), so
// the read time-outs, EV_RXCHAR and the COMSTAT counts are the engine's own and exact. Requests
// are served in order, one read and one write at a time, as a serial driver serves them.
//
// Threads: each open port has one I/O thread, blocked in poll() on the device's descriptor and
// an eventfd, with a time-out only while a request's timer runs, so an idle port costs no CPU.
// Every member may be called from any thread. Completion of a request writes its OVERLAPPED
// (Internal, InternalHigh), its buffer and its event word under the engine's lock, before the
// request leaves the pending lists; the OVERLAPPED's event is set afterwards, without the lock.
// After completion nothing of the request is touched again.
//
// A request whose OVERLAPPED event handle has been closed is taken as given up by its owner,
// who may already have freed the OVERLAPPED, the buffer or the event word: from then on it is
// dropped without writing into any of them (GetOverlappedResult waiting on it reports
// ERROR_OPERATION_ABORTED). The handle table never gives a closed handle's value out again, so
// the test is exact.
//
// OVERLAPPED.Internal holds STATUS_PENDING while a request runs, 0 on success and
// kFailedStatus | code when the request failed with a Win32 code.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kernel/object.h"
#include "serial/device.h"
#include "serial/timeouts.h"

namespace win32::serial {

inline constexpr ULONG_PTR kFailedStatus = 0xE0000000;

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
  struct Request;
  using RequestPtr = std::shared_ptr<Request>;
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
  void service(Clock::time_point now);
  void service_reads(Clock::time_point now);
  void service_writes(Clock::time_point now);
  void service_wait();
  void check_tx_empty(Clock::time_point now, bool again);
  void take_input(Clock::time_point now);
  void raise(DWORD events);
  void add_errors(DWORD errors);
  bool abandoned(Request& request);
  void finish(const RequestPtr& request, DWORD error);
  void abort_reads(DWORD error);
  void abort_writes(DWORD error);
  void abort_wait(DWORD error);
  void go_away(DWORD error);
  std::optional<Clock::time_point> next_deadline() const;
  std::size_t input_room() const;
  short device_poll_events() const;
  void wake_if_poll_stale();
  void wake();
  void run();

  std::unique_ptr<Device> device_;
  const bool overlapped_;

  mutable std::mutex mutex_;
  std::condition_variable finished_;  // a request's end became known
  // Finished requests whose events are to be set once the lock is released, with those events.
  std::vector<std::pair<RequestPtr, HANDLE>> to_signal_;
  std::deque<RequestPtr> reads_;
  std::deque<RequestPtr> writes_;
  RequestPtr wait_;
  std::string input_;
  DCB dcb_{};
  COMMTIMEOUTS timeouts_{};
  DWORD mask_ = 0;
  DWORD history_ = 0;         // events seen since the mask was set or the last wait took them
  DWORD errors_ = 0;          // CE_* flags since the last ClearCommError
  bool error_abort_ = false;  // fAbortOnError tripped: reads and writes refused until cleared
  DWORD in_queue_ = 4096;
  DWORD out_queue_ = 4096;
  DWORD gone_ = 0;  // the device went away with this code
  bool closed_ = false;
  bool stopping_ = false;
  bool write_blocked_ = false;  // the device is full; wait for POLLOUT
  // What the device's last receive() and send() said (see Received and Sent).
  bool reads_stalled_ = false;
  bool writes_stalled_ = false;
  bool end_read_ = false;
  std::optional<DWORD> forced_event_;
  std::optional<Clock::time_point> tx_empty_check_;
  std::size_t tx_empty_queued_ = 0;  // the output queue at the last look
  Millis tx_empty_delay_{0};

  // What the I/O thread waits on while it is in poll() without the lock.
  struct PollState {
    bool asleep = false;
    int device_fd = -1;  // -1: only the wake-up descriptor
    short events = 0;    // polled for on device_fd
    std::optional<Clock::time_point> deadline;
  };
  PollState poll_;

  int wake_fd_ = -1;
  std::thread thread_;
};

}  // namespace win32::serial
