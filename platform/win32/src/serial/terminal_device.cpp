#include "serial/terminal_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "serial/dcb_termios.h"
#include "serial/line_errors.h"

namespace win32::serial {
namespace {

DWORD error_of(int error) {
  return sys::win32_error_from_errno(error);
}

// Errors that mean the device itself is gone (hung up, unplugged), not that one call failed.
bool is_gone(int error) {
  return error == EIO || error == ENXIO || error == ENODEV;
}

bool same_settings(const termios& a, const termios& b) {
  constexpr tcflag_t kCflag = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | CBAUD;
  constexpr tcflag_t kIflag = IXON | IXOFF | INPCK | PARMRK;
  return (a.c_cflag & kCflag) == (b.c_cflag & kCflag) &&
         (a.c_iflag & kIflag) == (b.c_iflag & kIflag) && a.c_cc[VSTART] == b.c_cc[VSTART] &&
         a.c_cc[VSTOP] == b.c_cc[VSTOP];
}

}  // namespace

TerminalDevice::Opened TerminalDevice::open(const std::string& path) {
  Opened result;
  auto fd = sys::open_path(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (!fd) {
    result.error = error_of(fd.error());
    return result;
  }
  std::unique_ptr<TerminalDevice> device(new TerminalDevice(fd.value()));
  if (auto kind = sys::file_kind(device->fd_); !kind || kind.value() != sys::FileKind::kTerminal) {
    result.not_a_terminal = true;
    return result;
  }
  if (auto locked = sys::lock_exclusive(device->fd_); !locked) {
    result.error = error_of(locked.error());
    return result;  // the destructor closes the descriptor; nothing else was changed
  }
  if (auto excl = sys::set_terminal_exclusive(device->fd_, true); !excl) {
    result.error = error_of(excl.error());
    return result;
  }
  device->exclusive_ = true;
  if (sys::is_pseudo_terminal(device->fd_))
    device->marks_ = LineErrorMarks::kUnmarked;
  // A pseudo-terminal keeps what its far end wrote while nobody had it open; a fresh Windows
  // port starts empty. One that cannot be emptied would hand those stale bytes to the first read.
  if (auto flushed = sys::flush_terminal(device->fd_, TCIOFLUSH); !flushed) {
    result.error = error_of(flushed.error());
    device->close();
    return result;
  }
  auto tio = sys::get_terminal(device->fd_);
  if (!tio) {
    result.error = error_of(tio.error());
    device->close();
    return result;
  }
  auto speed = sys::terminal_speed(device->fd_);
  DCB initial = dcb_from_terminal(tio.value(), speed ? speed.value() : 0, default_dcb());
  // A terminal's XON/XOFF flags are usually left from its use as a console (a fresh
  // pseudo-terminal has IXON), not serial settings: a port starts without software flow control,
  // as a Windows port does until a DCB asks for it.
  initial.fOutX = 0;
  initial.fInX = 0;
  if (const DWORD error = device->apply(initial)) {
    result.error = error;
    device->close();
    return result;
  }
  if (auto lines = sys::modem_lines(device->fd_)) {
    device->has_modem_lines_ = true;
    device->modem_state_ = lines.value();
  }
  if (auto counts = sys::line_counters(device->fd_)) {
    device->has_counters_ = true;
    device->counters_ = counts.value();
  }
  result.initial = initial;
  result.device = std::move(device);
  return result;
}

TerminalDevice::~TerminalDevice() {
  close();
}

void TerminalDevice::attach(std::function<void()> wake) {
  wake_ = std::move(wake);
  if (!has_modem_lines_)
    return;
  try {
    modem_watcher_ = std::thread([this] { watch_modem_lines(); });
  } catch (const std::system_error&) {
    has_modem_lines_ = false;  // the port works without modem-line events
  }
}

void TerminalDevice::watch_modem_lines() {
  constexpr int kInputs = TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RNG;
  while (!stop_watching_.load()) {
    auto changed = sys::wait_modem_change(fd_, kInputs);
    if (stop_watching_.load())
      break;
    if (!changed && changed.error() != EINTR)
      break;  // the device is gone or cannot tell; reads and writes will say which
    auto lines = sys::modem_lines(fd_);
    if (!lines)
      break;
    DWORD events = 0;
    {
      std::lock_guard guard(modem_mutex_);
      const int delta = (lines.value() ^ modem_state_) & kInputs;
      modem_state_ = lines.value();
      if (delta & TIOCM_CTS)
        events |= EV_CTS;
      if (delta & TIOCM_DSR)
        events |= EV_DSR;
      if (delta & TIOCM_CD)
        events |= EV_RLSD;
      if (delta & TIOCM_RNG)
        events |= EV_RING;
      modem_events_ |= events;
    }
    if (events != 0)
      wake_();
  }
  watcher_done_.store(true);
}

DWORD TerminalDevice::take_line_events() {
  if (!has_modem_lines_)
    return 0;
  std::lock_guard guard(modem_mutex_);
  return std::exchange(modem_events_, 0);
}

void TerminalDevice::close() {
  if (modem_watcher_.joinable()) {
    stop_watching_.store(true);
    // The signal may come just before the watcher blocks again; repeat until it has left.
    while (!watcher_done_.load()) {
      // Fails only once the watcher has left (ESRCH), which the loop sees in watcher_done_.
      (void)sys::interrupt_modem_wait(modem_watcher_.native_handle());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    modem_watcher_.join();
  }
  if (fd_ < 0)
    return;
  // The device is being given up and nobody waits for an answer: a device that refuses to leave
  // exclusive mode has gone away, and close() releases the descriptor (and the flock) even when
  // it reports an error, so neither failure leaves anything to retry.
  if (exclusive_)
    (void)sys::set_terminal_exclusive(fd_, false);
  (void)sys::close_fd(fd_);
  fd_ = -1;
}

DWORD TerminalDevice::apply(const DCB& dcb) {
  auto current = sys::get_terminal(fd_);
  if (!current)
    return error_of(current.error());
  const TerminalSettings settings = terminal_settings_from_dcb(dcb, current.value(), marks_);
  if (auto set = sys::set_terminal(fd_, settings.tio); !set)
    return error_of(set.error());
  if (!standard_speed(settings.baud)) {
    if (auto set = sys::set_terminal_custom_speed(fd_, settings.baud); !set) {
      // The speed's failure is the one to report; settings a failed restore leaves behind are
      // replaced by the next SetCommState, and reported by GetCommState meanwhile.
      (void)sys::set_terminal(fd_, current.value());
      return error_of(set.error());
    }
  }
  if (const DWORD error = set_line(TIOCM_DTR, settings.dtr))
    return error;
  if (!dcb.fOutxCtsFlow) {
    if (const DWORD error = set_line(TIOCM_RTS, settings.rts))
      return error;
  }
  if (auto back = sys::get_terminal(fd_))
    applied_ = back.value();
  if (auto speed = sys::terminal_speed(fd_))
    applied_speed_ = speed.value();
  return 0;
}

// Pseudo-terminals and some adapters have no modem-control lines (ENOTTY, EINVAL): nothing to
// fail for. Any other failure (the device gone) fails SetCommState.
DWORD TerminalDevice::set_line(int line, bool on) {
  const sys::Status set = sys::set_modem_lines(fd_, line, on);
  if (set || set.error() == ENOTTY || set.error() == EINVAL)
    return 0;
  return error_of(set.error());
}

DCB TerminalDevice::report(const DCB& kept) {
  auto now = sys::get_terminal(fd_);
  auto speed = sys::terminal_speed(fd_);
  if (!now || !speed)
    return kept;
  if (same_settings(now.value(), applied_) && speed.value() == applied_speed_)
    return kept;
  return dcb_from_terminal(now.value(), speed.value(), kept);
}

std::optional<ErrorCounts> TerminalDevice::counter_growth() {
  if (!has_counters_)
    return std::nullopt;
  auto counts = sys::line_counters(fd_);
  if (!counts)
    return std::nullopt;
  const sys::LineCounters& c = counts.value();
  ErrorCounts growth{c.frame - counters_.frame, c.parity - counters_.parity,
                     c.overrun - counters_.overrun, c.brk - counters_.brk,
                     c.buf_overrun - counters_.buf_overrun};
  counters_ = c;
  return growth;
}

Received TerminalDevice::receive(std::size_t room, const DCB& dcb) {
  Received in;
  std::string data;
  std::vector<Mark> marks;
  char chunk[4096];
  while (room > 0) {
    const std::size_t asked = std::min(room, sizeof chunk);
    auto n = sys::read_some(fd_, chunk, asked);
    if (!n) {
      if (n.error() != EAGAIN && n.error() != EWOULDBLOCK) {
        in.gone = error_of(is_gone(n.error()) ? ENXIO : n.error());
      }
      break;
    }
    if (n.value() == 0) {  // end of file on a terminal: the far end hung up
      in.gone = error_of(ENXIO);
      break;
    }
    if (marks_ == LineErrorMarks::kMarked) {
      decoder_.decode(std::string_view(chunk, n.value()), data, marks);
    } else {
      data.append(chunk, n.value());
    }
    room -= std::min(room, n.value());
    // A short read took all there was. Reading again at once would wait for the terminal to
    // refill its own buffer (a tty read waits for its flush worker) while the caller could be
    // handing on what it has; the descriptor tells when there is more.
    if (n.value() < asked)
      break;
  }
  const auto growth = counter_growth();
  const bool counted = growth && (growth->frame || growth->parity || growth->overrun ||
                                  growth->brk || growth->buf_overrun);
  if (marks.empty() && !counted) {
    in.bytes = std::move(data);
  } else {
    LineOutcome outcome = apply_line_rules(data, marks, dcb, growth);
    in.bytes = std::move(outcome.bytes);
    in.errors = outcome.errors;
    in.events = outcome.events;
  }
  return in;
}

Sent TerminalDevice::send(const char* data, std::size_t size) {
  Sent sent;
  while (sent.bytes < size) {
    auto n = sys::write_some(fd_, data + sent.bytes, size - sent.bytes);
    if (!n) {
      if (n.error() == EAGAIN || n.error() == EWOULDBLOCK) {
        sent.wait_writable = true;
      } else {
        sent.gone = error_of(is_gone(n.error()) ? ENXIO : n.error());
      }
      break;
    }
    sent.bytes += n.value();
  }
  return sent;
}

std::size_t TerminalDevice::input_queue() {
  auto n = sys::input_queue(fd_);
  return n && n.value() > 0 ? static_cast<std::size_t>(n.value()) : 0;
}

std::size_t TerminalDevice::output_queue() {
  auto n = sys::output_queue(fd_);
  return n && n.value() > 0 ? static_cast<std::size_t>(n.value()) : 0;
}

DWORD TerminalDevice::purge(DWORD flags) {
  const bool rx = flags & PURGE_RXCLEAR;
  const bool tx = flags & PURGE_TXCLEAR;
  if (rx)
    decoder_.reset();
  if (!rx && !tx)
    return 0;
  const int queues = rx && tx ? TCIOFLUSH : (rx ? TCIFLUSH : TCOFLUSH);
  if (auto flushed = sys::flush_terminal(fd_, queues); !flushed)
    return error_of(flushed.error());
  return 0;
}

}  // namespace win32::serial
