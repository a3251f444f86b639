// A serial device that exists only in this process and does what a test tells it to: the way the
// failure paths of code written against the Win32 serial calls are tested without hardware.
// It comes with the testing library quorvant_win32_testing, which only tests and benchmarks
// link; the first device made puts the library's devices behind CreateFileA.
//
// A test creates a device, puts it in its private COM port map (or opens path() directly) and opens
// it with CreateFileA like any port. From then on the Win32 calls on that handle behave as on a
// serial port with nothing attached: DCBs, masks, time-outs and purges are accepted and recorded,
// reads wait for bytes the script delivers (the read time-out rules apply exactly as on a real
// port), writes are accepted at once and recorded. The script adds arrivals, line errors and
// faults, from any thread, before or while requests are pending.
//
// What a failing system call can show is shown on a pseudo-terminal with the system-call
// wrappers' faults, and a Win32 call fails by its name the same way (win32ext/faults.h). This
// device is for what neither can show:
// - line errors: framing, parity, overrun and break (raise_line_error), which a pseudo-terminal
//   never has;
// - modem-line events (raise_events): a pseudo-terminal has no modem lines;
// - writes that never complete (hold_writes), or that a hung driver keeps past purges and
//   cancels (stall_writes), and reads a hung driver keeps the same way (stall_reads): a
//   pseudo-terminal always takes its bytes, or fails;
// - what a driver decides on its own: a read ended with 0 bytes (complete_read_empty), an event
//   word (complete_wait_event), a short write that succeeds (accept_partial_write), bytes held in
//   the UART's own output queue (hold_output, for EV_TXEMPTY), a device that goes away with a
//   chosen code (vanish; a pseudo-terminal's hang-up gives one code only);
// - what the handle was asked: every call and setting made on it, in order (calls(), masks() ...).
//
//   win32ext::ScriptedDevice device;
//   device.link_as("COM3");                         // $QUORVANT_PORTS/COM3 -> device.path()
//   HANDLE h = CreateFileA("COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
//                          FILE_FLAG_OVERLAPPED, nullptr);
//   device.deliver("OK\r\n", std::chrono::milliseconds(100));
//   win32ext::fail_next("ReadFile", ERROR_INVALID_HANDLE);  // as any call of the layer
//   ...
//   EXPECT_EQ(device.written(), "ATI3\r");
//
// Thread safety: every member may be called from any thread at any time, also while another
// thread is blocked in a Win32 call on the device. The object may be destroyed while a handle to
// the device is still open: the handle keeps the device's state alive and it goes on working,
// with no script left. A device can be open through one handle at a time, like a real port: a
// second CreateFileA fails with ERROR_ACCESS_DENIED until the first handle is closed; after
// that the device can be opened again (arrivals still scheduled stay scheduled, recordings stay).
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace win32ext {

// One Win32 call made on the device, in the order they were made.
struct ScriptedRecord {
  // The Win32 name: CreateFileA is not recorded (opens() counts it); every call on the handle
  // is, from GetFileType to CloseHandle, failed ones included, except those a test's armed fault
  // (win32ext::fail_next) failed before they reached the handle.
  std::string call;
  // SetCommMask: the mask; PurgeComm: the flags; WriteFile/ReadFile: the byte count asked for;
  // SetupComm: the input queue size; GetOverlappedResult: bWait; otherwise 0.
  DWORD value = 0;
  // SetupComm: the output queue size; otherwise 0.
  DWORD second = 0;
};

// The two sizes of one SetupComm, as the caller passed them.
struct ScriptedQueueSizes {
  DWORD in_queue = 0;
  DWORD out_queue = 0;
  bool operator==(const ScriptedQueueSizes&) const = default;
};

class ScriptedDevice {
 public:
  ScriptedDevice();
  ~ScriptedDevice();
  ScriptedDevice(const ScriptedDevice&) = delete;
  ScriptedDevice& operator=(const ScriptedDevice&) = delete;

  // The name CreateFileA opens the device by (it starts with "/dev/quorvant-scripted/", a place
  // that does not exist on disk, so nothing else can open it by mistake).
  const std::string& path() const;
  // Makes `com_name` ("COM3") open this device: a link in port_map_folder(), replacing any link
  // of that name. Returns false when the link cannot be made. The link is removed again when the
  // device is destroyed.
  bool link_as(std::string_view com_name);

  // ---- Input --------------------------------------------------------------------------------
  // The bytes arrive at the device `after` from now, all at once, as one burst. Arrivals run in
  // the order of their due times (ties in the order given); each raises EV_RXCHAR (and EV_RXFLAG
  // for the DCB's EvtChar), and starts or restarts a read's interval timer, exactly as bytes from
  // a wire. Bytes that arrive while the device is closed are thrown away, as a port nobody has
  // open drops what it receives.
  void deliver(std::string_view bytes, std::chrono::milliseconds after = {});
  // Line errors reported by the "UART" `after` from now: the CE_* flags are added to the error
  // word ClearCommError reads and clears, EV_ERR is raised (EV_BREAK for CE_BREAK), and with the
  // DCB's fAbortOnError the requests are aborted as Win32 documents.
  void raise_line_error(DWORD ce_flags, std::chrono::milliseconds after = {});
  // Raises the given EV_* events as the hardware would (EV_CTS, EV_DSR, EV_RING, EV_RLSD ...),
  // filtered by the handle's event mask like any other event.
  void raise_events(DWORD ev_flags);

  // ---- Faults -------------------------------------------------------------------------------
  // A call on the handle is made to fail by its Win32 name, as every call of the layer is
  // (win32ext::fail_next); what follows is what only a device can do.
  //
  // The pending read (or, if none is pending, the next read to go pending) completes
  // successfully with 0 bytes, its time-outs notwithstanding. Armed while the device is open, it
  // is taken by that handle and goes with it when it is closed first; armed while it is closed,
  // it waits for the next open.
  void complete_read_empty();
  // The next write takes only the first `bytes` bytes of its request and completes successfully
  // with that count; the rest is not written.
  void accept_partial_write(DWORD bytes);
  // While held, writes are not accepted: they stay pending until purged (PURGE_TXABORT),
  // cancelled (CancelIo) or the handle is closed, and then complete with
  // ERROR_OPERATION_ABORTED.
  void hold_writes(bool hold);
  // While stalled, writes are not accepted either, and purging (PURGE_TXABORT) or cancelling
  // (CancelIo) them does not end them: a driver that has hung, which keeps a thread that waits
  // for its write after both stuck in that wait. Closing the handle ends them with
  // ERROR_OPERATION_ABORTED; the device going away and a line error with fAbortOnError end them
  // as they end any write; released, they go on as ordinary writes. With a write pending, the
  // call returns once the handle has taken the change in, so a purge or cancel made next meets it.
  void stall_writes(bool stall);
  // The same for reads. While stalled, no pending read is served: the bytes and line errors that
  // come due wait in the device (and raise nothing), the read's time-outs do not end it (nor does
  // complete_read_empty), and PURGE_RXABORT and CancelIo pass it by. Closing the handle ends it
  // with ERROR_OPERATION_ABORTED; the device going away ends it as it ends any read. Released, it
  // goes on as an ordinary read: what waited arrives in order, a read that had not begun starts
  // its time-outs then, and one whose time-out ran out meanwhile ends with what it holds. With a
  // read pending, the call returns once the handle has taken the change in.
  //
  // This is what keeps a reader stuck for good in the wait for its read, whatever it does to end
  // that read: a worker whose stop purges and cancels its reads and then waits for the read with
  // GetOverlappedResult(bWait = TRUE) stays in that wait until TerminateThread ends it or the
  // handle is closed; what it waits for in WaitForMultipleObjects (its stop event, its event
  // wait, which CancelIo ends) still works. The stall may begin while the read is already
  // pending, as a driver hangs under a waiting reader.
  void stall_reads(bool stall);
  // The pending WaitCommEvent (or, if none is pending, the next one) completes at once with
  // this event word, whatever the mask says. Taken by the open handle as complete_read_empty.
  void complete_wait_event(DWORD ev_flags);
  // The far end goes away (as an unplugged adapter): pending requests complete with `error`,
  // every later request on the handle fails with it.
  void vanish(DWORD error = ERROR_DEVICE_NOT_CONNECTED);
  // The device's own output queue holds `bytes` written bytes not yet on the line (0 at first,
  // and whenever nothing is held back): what decides when EV_TXEMPTY comes.
  void hold_output(std::size_t bytes);

  // ---- Recordings ---------------------------------------------------------------------------
  std::vector<ScriptedRecord> calls() const;   // every call made on the device, in order
  std::vector<DCB> applied_states() const;     // each DCB a successful SetCommState applied
  std::vector<DWORD> masks() const;            // each SetCommMask's mask
  std::vector<COMMTIMEOUTS> timeouts() const;  // each SetCommTimeouts's block, refused included
  std::vector<DWORD> purges() const;           // each PurgeComm's flags
  std::vector<ScriptedQueueSizes> queue_sizes() const;  // each SetupComm's sizes, failed included
  std::string written() const;  // every byte written, in order, across opens
  int opens() const;            // how many times the device has been opened
  bool is_open() const;

  // ---- Waiting (tests must not sleep): each returns false when `timeout` passes first. ------
  // Until at least `bytes` bytes in all have been written to the device.
  bool wait_written(std::size_t bytes, std::chrono::milliseconds timeout) const;
  // Until a read is pending on the device (ReadFile returned ERROR_IO_PENDING and the read has
  // not completed).
  bool wait_read_pending(std::chrono::milliseconds timeout) const;
  // Until a write is pending on the device (WriteFile returned ERROR_IO_PENDING and the write has
  // not completed). A held write's WriteFile call is recorded before it goes pending, and a hold
  // released in between lets it complete at once instead.
  bool wait_write_pending(std::chrono::milliseconds timeout) const;
  // Until a WaitCommEvent is pending on the device.
  bool wait_event_pending(std::chrono::milliseconds timeout) const;
  // Until the device is closed (no handle open on it).
  bool wait_closed(std::chrono::milliseconds timeout) const;

  class State;  // shared with the open handle; defined inside the testing library

 private:
  std::shared_ptr<State> state_;
  std::string linked_;  // the link link_as() made, removed by the destructor
};

}  // namespace win32ext
