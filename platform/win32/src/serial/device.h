// What the serial I/O engine (SerialFile) needs from the thing behind a port handle: a terminal
// (TerminalDevice), or whatever else a device provider opens (device_provider.h). The
// engine owns the Win32 rules (requests, time-outs, events, errors, the DCB members the hardware
// cannot hold); a device only moves bytes and settings, and says through the data it returns
// when its own state overrides those rules (a driver that has hung, a read it ends early).
//
// Threads: the engine calls every member with its own lock held, from the calling thread of a
// Win32 function or from the serial reactor's thread, never two at once. A device may call the
// waker it was given by attach() from any thread at any time, with no lock of the engine held.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace win32::serial {

using Clock = std::chrono::steady_clock;

// What came in from the line since the last receive(), and what the device wants of the pending
// reads and event wait. A device that only moves bytes leaves everything but the first four
// members as they are.
struct Received {
  std::string bytes;  // for the input buffer, line rules applied (ErrorChar, marks removed)
  DWORD errors = 0;   // CE_* flags to add to the error word
  DWORD events = 0;   // EV_* events other than EV_RXCHAR / EV_RXFLAG
  DWORD gone = 0;     // nonzero: the device has gone away; the Win32 code requests fail with

  // The read pending now, or the next to go pending, ends successfully with what it holds at its
  // next look, its time-outs notwithstanding (once; a read that ends on its own does not use it).
  bool end_read = false;
  // The WaitCommEvent pending now, or the next one made, ends with this event word, whatever the
  // mask says (once).
  std::optional<DWORD> event_word;
  // The device holds its reads (a driver that has hung): until a receive() says otherwise, no
  // pending read is served or timed out, and PURGE_RXABORT and CancelIo pass them by. Closing the
  // handle, the device going away and a line error with fAbortOnError still end them.
  bool reads_stalled = false;
};

struct Sent {
  std::size_t bytes = 0;       // taken by the device
  DWORD gone = 0;              // nonzero: the device has gone away
  bool finish_now = false;     // end the write with `bytes`, successfully (a short write)
  bool wait_writable = false;  // the device is full: poll its descriptor for POLLOUT
  // The device holds its writes (a driver that has hung): until a send() says otherwise,
  // PURGE_TXABORT and CancelIo pass the pending writes by. Closing the handle, the device going
  // away and a line error with fAbortOnError still end them.
  bool stalled = false;
};

// Where a device that takes its bytes as they are (receives_into) puts them, in order: first into
// `first` (the free part of the buffer of the read at the head of the queue, when the bytes can
// go there as they come), then into `second` (for the input buffer).
struct Landing {
  char* first = nullptr;
  std::size_t first_size = 0;
  char* second = nullptr;
  std::size_t second_size = 0;
};

struct Landed {
  std::size_t bytes = 0;  // the first min(bytes, first_size) in `first`, the rest in `second`
  DWORD gone = 0;         // nonzero: the device has gone away (after `bytes`)
};

// One Win32 call on the handle, as the engine begins it (Observer).
struct Call {
  std::string_view function;  // its Win32 name: "ReadFile", "SetCommMask", "CloseHandle" ...
  // ReadFile/WriteFile: the byte count asked for; SetCommMask: the mask; PurgeComm: the flags;
  // SetupComm: the input queue size; GetOverlappedResult: bWait; otherwise 0.
  DWORD value = 0;
  DWORD second = 0;                        // SetupComm: the output queue size; otherwise 0
  const COMMTIMEOUTS* timeouts = nullptr;  // SetCommTimeouts: the caller's block (may be null)
};

// What a test's device is told of the handle it is behind, beyond what a device does: the calls
// made on it and which requests are pending, for the test to read back and wait on. Only the
// testing library's device has one; the engine tells it with its lock held.
class Observer {
 public:
  // Every Win32 call on the handle, first thing, from the calling thread: from GetFileType to
  // CloseHandle, failed ones included.
  virtual void call(const Call& call) = 0;
  // Which requests are pending, told whenever the engine lets go of its lock (the same again
  // when nothing changed) until the handle is closed.
  virtual void pending(bool read, bool write, bool event) = 0;

 protected:
  ~Observer() = default;
};

class Device {
 public:
  Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  virtual ~Device() = default;

  // The engine's way to be woken from another thread (something the device holds came due, say).
  virtual void attach(std::function<void()> /*wake*/) {}
  // The handle is closing: give up the device (locks, exclusive mode, descriptor).
  virtual void close() = 0;

  // Applies a validated DCB to the hardware; a Win32 code on failure, nothing changed then.
  virtual DWORD apply(const DCB& dcb) = 0;
  // The DCB to report: `kept` (the last applied block), or what the hardware says when its
  // settings were changed by someone else.
  virtual DCB report(const DCB& kept) = 0;

  // A descriptor to poll, or -1 when the device wakes the engine itself (and is then asked to
  // receive() at every turn of the engine).
  virtual int poll_fd() const { return -1; }
  // Takes what has arrived, at most about `room` bytes.
  virtual Received receive(std::size_t room, const DCB& dcb) = 0;
  // Whether receive_into() may stand in for receive(): the device's bytes need no line rules
  // (no marks to decode, no error counters) and it never ends, stalls or forces anything through
  // Received. Asked once, when the engine starts.
  virtual bool receives_into() const { return false; }
  // What receive() would take (at most first_size + second_size bytes), straight into the
  // engine's buffers, so that a read at the head of the queue gets its bytes with no copy.
  virtual Landed receive_into(const Landing& /*landing*/) { return {}; }
  virtual Sent send(const char* data, std::size_t size) = 0;
  // Bytes held by the device below the engine's buffers.
  virtual std::size_t input_queue() { return 0; }
  virtual std::size_t output_queue() { return 0; }
  // Throws away what the device holds: PURGE_RXCLEAR and PURGE_TXCLEAR bits of PurgeComm. A
  // Win32 code when it could not.
  virtual DWORD purge(DWORD /*flags*/) { return 0; }
  // Modem-line events (EV_CTS, EV_DSR, EV_RLSD, EV_RING) seen since the last call.
  virtual DWORD take_line_events() { return 0; }
  // Whether take_line_events() can ever say anything: a device without modem lines is not asked
  // at every turn. Asked once, when the engine starts.
  virtual bool has_line_events() const { return true; }
  // The next moment at which receive() will have something without the descriptor saying so.
  virtual std::optional<Clock::time_point> next_due() { return std::nullopt; }

  // Who is to be told of the handle's calls and pending requests, if anyone (a test's device).
  // Asked once, when the engine starts.
  virtual Observer* observer() { return nullptr; }
};

}  // namespace win32::serial
