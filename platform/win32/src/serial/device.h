// What the serial I/O engine (SerialFile) needs from the thing behind a port handle: a terminal
// (TerminalDevice) or a scriptable test device (ScriptedPort). The engine owns the Win32 rules
// (requests, time-outs, events, errors, the DCB members the hardware cannot hold); a device only
// moves bytes and settings.
//
// Threads: the engine calls every member with its own lock held, from the calling thread of a
// Win32 function or from its I/O thread, never two at once. A device may call the waker it was
// given by attach() from any thread at any time, with no lock of the engine held.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "scripted_device.h"

namespace win32::serial {

using Clock = std::chrono::steady_clock;

// What came in from the line since the last receive().
struct Received {
  std::string bytes;  // for the input buffer, line rules applied (ErrorChar, marks removed)
  DWORD errors = 0;   // CE_* flags to add to the error word
  DWORD events = 0;   // EV_* events other than EV_RXCHAR / EV_RXFLAG
  DWORD gone = 0;     // nonzero: the device has gone away; the Win32 code requests fail with
};

struct Sent {
  std::size_t bytes = 0;       // taken by the device
  DWORD gone = 0;              // nonzero: the device has gone away
  bool finish_now = false;     // end the write with `bytes`, successfully (a short write)
  bool wait_writable = false;  // the device is full: poll its descriptor for POLLOUT
};

class Device {
 public:
  Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  virtual ~Device() = default;

  // The engine's way to be woken from another thread (a script event came due, say).
  virtual void attach(std::function<void()> /*wake*/) {}
  // The handle is closing: give up the device (locks, exclusive mode, descriptor).
  virtual void close() = 0;

  // Applies a validated DCB to the hardware; a Win32 code on failure, nothing changed then.
  virtual DWORD apply(const DCB& dcb) = 0;
  // The DCB to report: `kept` (the last applied block), or what the hardware says when its
  // settings were changed by someone else.
  virtual DCB report(const DCB& kept) = 0;

  // A descriptor to poll, or -1 when the device wakes the engine itself.
  virtual int poll_fd() const { return -1; }
  // Takes what has arrived, at most about `room` bytes.
  virtual Received receive(std::size_t room, const DCB& dcb) = 0;
  virtual Sent send(const char* data, std::size_t size) = 0;
  // Bytes held by the device below the engine's buffers.
  virtual std::size_t input_queue() { return 0; }
  virtual std::size_t output_queue() { return 0; }
  // Throws away what the device holds: PURGE_RXCLEAR and PURGE_TXCLEAR bits of PurgeComm. A
  // Win32 code when it could not.
  virtual DWORD purge(DWORD /*flags*/) { return 0; }
  // Modem-line events (EV_CTS, EV_DSR, EV_RLSD, EV_RING) seen since the last call.
  virtual DWORD take_line_events() { return 0; }
  // The next moment at which receive() will have something without the descriptor saying so.
  virtual std::optional<Clock::time_point> next_due() { return std::nullopt; }

  // ---- Script hooks; a real device has none of these. ---------------------------------------
  virtual DWORD take_fault(win32ext::ScriptedCall /*call*/) { return 0; }
  virtual bool take_empty_read() { return false; }
  virtual std::optional<DWORD> take_forced_event() { return std::nullopt; }
  // Whether pending writes are to survive PURGE_TXABORT and CancelIo (a hung driver).
  virtual bool writes_stalled() { return false; }
  virtual void record(std::string_view /*call*/, DWORD /*value*/) {}
  virtual void record_queue_sizes(DWORD /*in_queue*/, DWORD /*out_queue*/) {}
  virtual void record_state(const DCB& /*dcb*/) {}
  virtual void record_timeouts(const COMMTIMEOUTS& /*timeouts*/) {}
  // Which requests are pending, after every change (lets tests wait for "read is pending").
  virtual void pending(bool /*read*/, bool /*write*/, bool /*event*/) {}
};

}  // namespace win32::serial
