// The Win32 rules of one port handle's requests, apart from threads, clocks and the device: the
// pending reads, writes and event wait, the input buffer, the read and write timers, the event
// mask and what it has seen, the error word, purges, cancels and requests given up by their owner.
//
// The rules are given the time and what the device did (bytes arrived with their errors and
// events, bytes taken, the device writable again, line events, the device gone) and say what is
// to be done: which requests ended and which events to set (take_signals), what the device is to
// be given (output), what to poll it for (interest), when they next need the time (next_deadline)
// and when they want to see its output queue (tx_look). They read no clock, so a table of events
// at given times drives them without sleeping.
//
// Completion writes a request's OVERLAPPED (Internal, InternalHigh), its buffer and its event
// word before the request leaves the pending lists; its event is left to the caller to set, once
// it has let go of its lock. After completion nothing of the request is touched again.
//
// Threads: none of their own. The owner (SerialFile) calls every member with its lock held.
#pragma once

#include <windows.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "serial/device.h"
#include "serial/port_request.h"
#include "serial/tx_empty_watch.h"

namespace win32::serial {

class PortRules {
 public:
  using Time = Clock::time_point;
  // Whether the event handle a request began with has been closed since: its owner has given the
  // request up. Asked only when the request would next write into its owner's memory.
  using EventClosed = std::function<bool(HANDLE)>;

  // A request that ended, and the event to set for it.
  using Signal = std::pair<RequestPtr, HANDLE>;

  // What the device is to be given: the rest of the write at the head of the queue.
  struct Output {
    const char* data;
    std::size_t size;
  };

  // What the device's descriptor is to be polled for.
  struct Interest {
    bool input = false;   // there is room for input
    bool output = false;  // a write waits for the device to take more
  };

  PortRules(const DCB& dcb, EventClosed event_closed);

  // ---- Settings. They take effect for requests that start after them, as on Windows.
  const DCB& dcb() const { return dcb_; }
  void set_dcb(const DCB& dcb) { dcb_ = dcb; }
  const COMMTIMEOUTS& timeouts() const { return timeouts_; }
  void set_timeouts(const COMMTIMEOUTS& timeouts) { timeouts_ = timeouts; }
  DWORD mask() const { return mask_; }
  // Also forgets the events seen and ends a pending wait with an event word of 0. True when
  // EV_TXEMPTY has just come into the mask: the caller then shows the output queue (tx_queue),
  // so that output written while nobody watched has its end reported.
  bool set_mask(DWORD mask);
  void set_queues(DWORD in_queue, DWORD out_queue);

  // ---- What stands.
  DWORD gone() const { return gone_; }               // the device went away with this code, or 0
  bool error_abort() const { return error_abort_; }  // fAbortOnError tripped, until cleared
  bool has_reads() const { return !reads_.empty(); }
  bool has_writes() const { return !writes_.empty(); }
  bool waiting() const { return wait_ != nullptr; }
  // The pending request of this OVERLAPPED, or null.
  RequestPtr find(const OVERLAPPED* overlapped) const;

  // ---- Starting requests (their OVERLAPPED already says pending).
  void start_read(const RequestPtr& request) { reads_.push_back(request); }
  void start_write(const RequestPtr& request) { writes_.push_back(request); }
  // Starts a wait; it ends at the next turn with an event word the device forced, or with the
  // events seen.
  void start_wait(const RequestPtr& request) { wait_ = request; }
  // A wait that has not ended by its first turn and has an empty mask could never end: it is
  // taken back, its OVERLAPPED failed, and the answer is ERROR_INVALID_PARAMETER. 0: it stays.
  DWORD settle_wait(const RequestPtr& request);

  // ---- The time and the device.
  // Runs the timers and serves what is buffered: reads end by time-out or with buffered bytes
  // (unless the device stalls them), the wait with a forced word or the events seen. Also begins
  // a serving turn of the write queue (see output).
  void advance(Time now);
  // How many bytes the input buffer and the read at the head can take now.
  std::size_t input_room() const;
  // Also what the device wants of the reads and the wait: see Received.
  void received(Received in, Time now);
  // For a device that takes its bytes as they are (Device::receives_into): where the next ones
  // may go, input_room() in all, or nothing when they must come through received() (no room, NUL
  // stripping, or a read at the head that cannot take them straight: not begun, given up, or
  // behind buffered bytes). The first part is the head read's free buffer, when the input buffer
  // is empty; the rest is the rules' own, until landed() is told what came.
  // `calling` is the read whose ReadFile is under way on the calling thread, if any: its caller
  // holds its buffer, so it need not be asked whether it gave the read up. The caller takes as
  // much as the reactor would (the rest into the input buffer): bytes left in the device for the
  // reactor cost a turn of it each, which made streams dearer than the copy they save.
  std::optional<Landing> landing(const PortRequest* calling = nullptr);
  // What the device put where landing() said, as received() would have taken it.
  void landed(const Landed& got, Time now);
  void line_events(DWORD events) { raise(events); }
  // Pending requests end with `error` (a read holding bytes ends with them), later ones fail.
  void go_away(DWORD error);

  // The bytes to give the device next in this turn, or nothing: the queue is empty, the device
  // is full, or it took less than all of the last output (it is given more in the next turn).
  // Ends writes that are done or, while the device is full, out of time.
  std::optional<Output> output(Time now);
  // The device took part or all of the last output (and says whether it stalls its writes).
  void taken(const Sent& sent, Time now);
  // The device can take bytes again (POLLOUT).
  void writable() { write_blocked_ = false; }

  // Whether the rules want to see the device's output queue now, for EV_TXEMPTY, and whether
  // that look is a repeated one; the caller answers with tx_queue. Call until it says nothing.
  std::optional<bool> tx_look(Time now);
  void tx_queue(std::size_t queued, Time now, bool again);

  Interest interest() const;
  // When the rules next need to be given the time, if at all.
  std::optional<Time> next_deadline() const;

  // ---- Ending requests early. Reads or writes the device stalls (a driver that has hung) are
  // passed by.
  // CancelIo: the requests `issuer` started end with ERROR_OPERATION_ABORTED.
  void cancel(std::thread::id issuer);
  // PurgeComm's PURGE_TXABORT, PURGE_RXABORT and PURGE_RXCLEAR; the device's own buffers are
  // the caller's.
  void purge(DWORD flags);
  // The handle closes: everything pending ends with `error`.
  void abort_all(DWORD error);

  // ---- ClearCommError.
  // The CE_* flags since the last call, which clears them and lifts fAbortOnError's stop.
  DWORD take_errors();
  std::size_t input_size() const { return input_.size(); }
  std::size_t unwritten() const;  // bytes of pending writes not yet taken by the device

  // ---- What the caller is to tell others.
  // Requests that ended with an event to set, since the last call.
  std::vector<Signal> take_signals();
  // Whether any request ended since the last call (its waiters are to be woken).
  bool take_ended();

 private:
  // The input buffer's size (the SetupComm size, at least 64) and what it can take now.
  std::size_t input_limit() const;
  std::size_t buffer_room() const;
  void service_reads(Time now);
  void service_wait();
  void end_write(Time now);
  void raise(DWORD events);
  void add_errors(DWORD errors);
  bool abandoned(PortRequest& request);
  void finish(const RequestPtr& request, DWORD error);
  void abort_reads(DWORD error);
  void abort_writes(DWORD error);
  void abort_wait(DWORD error);

  const EventClosed event_closed_;
  std::deque<RequestPtr> reads_;
  std::deque<RequestPtr> writes_;
  RequestPtr wait_;
  std::string input_;
  std::vector<char> spare_;  // the second part of a landing, for the input buffer
  Landing landing_;          // as landing() last gave it
  DCB dcb_{};
  COMMTIMEOUTS timeouts_{};
  DWORD mask_ = 0;
  DWORD history_ = 0;         // events seen since the mask was set or the last wait took them
  DWORD errors_ = 0;          // CE_* flags since the last ClearCommError
  bool error_abort_ = false;  // fAbortOnError tripped: reads and writes refused until cleared
  DWORD in_queue_ = 4096;
  DWORD out_queue_ = 4096;
  DWORD gone_ = 0;
  bool write_blocked_ = false;  // the device is full; wait for POLLOUT
  // What the device's last receive() and send() said (see Received and Sent).
  bool reads_stalled_ = false;
  bool writes_stalled_ = false;
  bool end_read_ = false;
  std::optional<DWORD> forced_event_;

  // The turn of the write queue that advance() began: whether the device took less than it was
  // given (the turn is over), and whether a write that ended in it had sent anything.
  bool turn_over_ = false;
  bool sent_in_turn_ = false;
  bool tx_look_now_ = false;  // the write queue drained with bytes sent: look at the device
  TxEmptyWatch tx_empty_;

  std::vector<Signal> signals_;
  bool ended_ = false;
};

}  // namespace win32::serial
