// A terminal device (a UART, a USB serial adapter, a pseudo-terminal) behind a port handle.
//
// Opening takes the device for this handle alone, as a Windows port is, and refuses it
// (ERROR_ACCESS_DENIED, nothing written) while another program has it in any way a Linux program
// holds a port: a UUCP lock file of a live process under any name of the device (modem programs:
// mgetty, minicom, cu), the node open in another process as far as /proc shows (a getty,
// ModemManager; a pseudo-terminal's own far end excepted), the advisory lock (flock, which also
// holds against root) or exclusive mode (TIOCEXCL, which root's open gets through, so it is read
// back with TIOCGEXCL). Lock files and /proc are looked at before the node is opened: an open
// alone raises a UART's modem lines. While open it holds the same: its own lock files where the
// lock folder can be written, flock and exclusive mode.
//
// Closing never waits and leaves the device as it was found: output not yet sent is purged and
// the serial driver's closing wait set to none (where the driver has one), the line settings the
// open found are put back, exclusive mode is cleared (it would outlive our descriptor while another
// process has the terminal open and lock every later non-root user out), the descriptor and with
// it the flock go, and then the lock files.
//
// Modem inputs raise EV_CTS, EV_DSR, EV_RLSD and EV_RING where the device has them (real UARTs
// and USB adapters; this path needs hardware and is not exercised by the tests).
//
// Pseudo-terminals have no modem lines, no error counters and force 8 data bits without parity;
// the device notices (ENOTTY, or a read-back that differs) and carries on: DCB members the
// device ignores are still kept and reported by the handle, as Windows does, and line errors
// are then recognised from the byte marks alone.
#pragma once

#include <termios.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>

#include <win32ext/port_map.h>

#include "exclusive/uucp_lock.h"
#include "posix/terminal.h"
#include "posix/unique_fd.h"
#include "serial/dcb_termios.h"
#include "serial/device.h"
#include "serial/line_errors.h"
#include "serial/mark_decoder.h"

namespace win32::serial {

class TerminalDevice final : public Device {
 public:
  struct Opened {
    std::unique_ptr<TerminalDevice> device;  // null on failure
    DCB initial{};                           // the DCB the port starts with
    DWORD error = 0;
    bool not_a_terminal = false;  // `path` is some other character device (/dev/null)
    // Why the device could not be had, for the person who asks (win32ext::com_open_failure):
    // who holds it, or what the failed call says; empty when no state word fits the error.
    std::optional<win32ext::ComNameState> refusal;
  };
  // Opens `path` (which must be a terminal), exclusive and raw, with empty buffers. A refused
  // step is reported on the debug output with its call (sys::report_failure).
  static Opened open(const std::string& path);
  ~TerminalDevice() override;

  void attach(std::function<void()> wake) override;
  void close() override;
  DWORD apply(const DCB& dcb) override;
  DCB report(const DCB& kept) override;
  int poll_fd() const override { return fd_.get(); }
  Received receive(std::size_t room, const DCB& dcb) override;
  // Pseudo-terminals: no marks, no counters, so their bytes are what the line sent.
  bool receives_into() const override {
    return marks_ == LineErrorMarks::kUnmarked && !has_counters_;
  }
  Landed receive_into(const Landing& landing) override;
  Sent send(const char* data, std::size_t size) override;
  std::size_t input_queue() override;
  std::size_t output_queue() override;
  DWORD purge(DWORD flags) override;
  DWORD take_line_events() override;
  bool has_line_events() const override { return has_modem_lines_; }

 private:
  TerminalDevice(sys::UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  // apply() with the failed call kept, for open() to report.
  sys::Status apply_settings(const DCB& dcb);
  std::optional<ErrorCounts> counter_growth();
  // What close() does while the descriptor is still open: purge, no closing wait, settings back.
  void leave_as_found();
  void watch_modem_lines();

  sys::UniqueFd fd_;        // closed by close() or with the device, and with it the flock
  const std::string path_;  // what the failures it reports name
  termios applied_{};       // the termios as the device took it at the last apply()
  unsigned applied_speed_ = 0;
  bool exclusive_ = false;    // we set TIOCEXCL, so we clear it
  exclusive::UucpLock lock_;  // our lock files, removed after the descriptor is closed
  // The line settings the open found, which close puts back.
  std::optional<termios> found_;
  unsigned found_speed_ = 0;
  bool has_counters_ = false;
  sys::LineCounters counters_{};
  // Bytes received in error come marked, to be decoded, unless the device has no line.
  LineErrorMarks marks_ = LineErrorMarks::kMarked;
  MarkDecoder decoder_;

  // Modem inputs, on devices that have them (not pseudo-terminals): a thread blocked in
  // TIOCMIWAIT notes each change and wakes the engine. It costs no CPU while the lines are still.
  bool has_modem_lines_ = false;
  std::function<void()> wake_;
  std::thread modem_watcher_;
  std::atomic<bool> stop_watching_{false};
  std::atomic<bool> watcher_done_{false};
  std::mutex modem_mutex_;
  int modem_state_ = 0;     // guarded by modem_mutex_
  DWORD modem_events_ = 0;  // guarded by modem_mutex_
};

}  // namespace win32::serial
