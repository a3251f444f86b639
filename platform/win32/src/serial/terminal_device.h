// A terminal device (a UART, a USB serial adapter, a pseudo-terminal) behind a port handle.
//
// Opening takes the device for this handle alone: the advisory lock other Linux serial programs
// honour (flock), which also holds against root, and the terminal's exclusive mode (TIOCEXCL),
// which holds against programs that do not take the lock. Either refusal reports
// ERROR_ACCESS_DENIED, as a port held by another program does on Windows. Closing gives up both:
// exclusive mode outlives our descriptor while another process still has the terminal open, and
// would lock every later non-root user out.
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
  void watch_modem_lines();

  sys::UniqueFd fd_;        // closed by close() or with the device, and with it the flock
  const std::string path_;  // what the failures it reports name
  termios applied_{};       // the termios as the device took it at the last apply()
  unsigned applied_speed_ = 0;
  bool exclusive_ = false;  // we set TIOCEXCL, so we clear it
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
