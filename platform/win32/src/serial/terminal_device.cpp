#include "serial/terminal_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "exclusive/device_holders.h"
#include "portmap/com_state.h"
#include "serial/dcb_termios.h"
#include "serial/line_errors.h"

namespace win32::serial {
namespace {

// What one read asks of the terminal at most.
constexpr std::size_t kChunk = 4096;

DWORD error_of(int error) {
  return sys::win32_error_from_errno(error);
}

// Whether a failed modem-line call failed for a device that has the lines: pseudo-terminals and
// some adapters have none (ENOTTY, EINVAL), which is nothing to fail a DCB for.
bool has_line(const sys::Status& failed) {
  return failed.error() != ENOTTY && failed.error() != EINVAL;
}

// Errors that mean the device itself is gone (hung up, unplugged), not that one call failed.
bool is_gone(int error) {
  return error == EIO || error == ENXIO || error == ENODEV;
}

// Whether a read brought no bytes, and then the code the device has gone away with (0: nothing
// there now, the descriptor tells when there is).
std::optional<DWORD> read_ended(const sys::Result<std::size_t>& n) {
  if (!n) {
    if (n.error() == EAGAIN || n.error() == EWOULDBLOCK)
      return DWORD{0};
    return error_of(is_gone(n.error()) ? ENXIO : n.error());
  }
  if (n.value() == 0)  // end of file on a terminal: the far end hung up
    return error_of(ENXIO);
  return std::nullopt;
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
  // Every way out below leaves the device's destructor to undo what was done: exclusive mode
  // cleared, the descriptor closed and with it the lock.
  const auto fail = [&result, &path](const auto& failed) {
    sys::report_failure("CreateFileA: " + path, failed);
    result.error = error_of(failed.error());
    result.refusal = portmap::state_from_errno(path, failed.error());
    return std::move(result);
  };
  const auto refuse = [&result, &path](win32ext::ComNameState why) {
    OutputDebugStringA(("CreateFileA: " + path + ": " + why.detail + "\n").c_str());
    result.error = ERROR_ACCESS_DENIED;
    result.refusal = std::move(why);
    return std::move(result);
  };
  if (auto held = portmap::find_holder(path))
    return refuse(*held);
  auto fd = sys::open_path(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (!fd)
    return fail(fd);
  std::unique_ptr<TerminalDevice> device(new TerminalDevice(sys::UniqueFd(fd.value()), path));
  const int descriptor = device->fd_.get();
  auto kind = sys::file_kind(descriptor);
  if (!kind)
    return fail(kind);
  if (kind.value() != sys::FileKind::kTerminal) {
    result.not_a_terminal = true;
    return result;
  }
  if (auto locked = sys::lock_exclusive(descriptor); !locked)
    return fail(locked);
  // Exclusive mode someone else set holds against everyone but root, who is let through: refused
  // here as it is for everyone else, while anyone else may have the device open. Exclusive mode
  // outlives a holder that ended without clearing it while the terminal stays open elsewhere (a
  // pseudo-terminal's far end), so with nobody else holding it, it is left over and means nothing.
  // A driver without it (ENOTTY, EINVAL) has nobody's to see.
  if (auto taken = sys::terminal_exclusive(descriptor); taken && taken.value()) {
    const auto others = exclusive::device_holders(path);
    if (!others.holders.empty() || others.unseen > 0)
      return refuse(portmap::busy_unseen(path, "it has set " + path + " for its exclusive use"));
  }
  // A driver without exclusive mode (ENOTTY) leaves the port to the advisory lock alone, as a
  // port whose driver lacks an optional call should.
  if (auto excl = sys::set_terminal_exclusive(descriptor, true); excl)
    device->exclusive_ = true;
  else if (excl.error() != ENOTTY)
    return fail(excl);
  // Taken after the other locks, so that a program that honours only lock files sees ours once
  // the port is ours. A folder we cannot write leaves the port without one, as other programs
  // go on without theirs.
  const auto taken = device->lock_.take(path);
  if (taken.outcome == exclusive::UucpLock::Outcome::kHeld)
    return refuse(portmap::busy_by_lock(path, *taken.holder));
  if (taken.outcome == exclusive::UucpLock::Outcome::kNoFolder)
    OutputDebugStringA(("CreateFileA: " + path + ": " + taken.problem + "\n").c_str());
  if (sys::is_pseudo_terminal(descriptor))
    device->marks_ = LineErrorMarks::kUnmarked;
  // A pseudo-terminal keeps what its far end wrote while nobody had it open; a fresh Windows
  // port starts empty, and one that cannot be emptied is not handed out.
  if (auto flushed = sys::flush_terminal(descriptor, TCIOFLUSH); !flushed)
    return fail(flushed);
  auto tio = sys::get_terminal(descriptor);
  if (!tio)
    return fail(tio);
  auto speed = sys::terminal_speed(descriptor);
  device->found_ = tio.value();
  device->found_speed_ = speed ? speed.value() : 0;
  DCB initial = dcb_from_terminal(tio.value(), speed ? speed.value() : 0, default_dcb());
  // A terminal's XON/XOFF flags are usually left from its use as a console (a fresh
  // pseudo-terminal has IXON), not serial settings: a port starts without software flow control,
  // as a Windows port does until a DCB asks for it.
  initial.fOutX = 0;
  initial.fInX = 0;
  if (auto applied = device->apply_settings(initial); !applied)
    return fail(applied);
  if (auto lines = sys::modem_lines(descriptor)) {
    device->has_modem_lines_ = true;
    device->modem_state_ = lines.value();
  }
  if (auto counts = sys::line_counters(descriptor)) {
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
    auto changed = sys::wait_modem_change(fd_.get(), kInputs);
    if (stop_watching_.load())
      break;
    if (!changed && changed.error() != EINTR)
      break;  // the device is gone or cannot tell; reads and writes will say which
    auto lines = sys::modem_lines(fd_.get());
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
      sys::ignore_result(sys::interrupt_blocking_call(modem_watcher_.native_handle()),
                         "fails only for a thread that has ended, which the loop sees");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    modem_watcher_.join();
  }
  if (fd_.valid())
    leave_as_found();
  if (exclusive_ && fd_.valid()) {
    sys::ignore_result(sys::set_terminal_exclusive(fd_.get(), false),
                       "refused only by a hung-up terminal, whose exclusive mode goes with it");
  }
  exclusive_ = false;
  fd_.reset();  // also drops the flock
  lock_.release();
}

void TerminalDevice::leave_as_found() {
  // A device refused before the port was set up is left as it is: its queue and settings may
  // be another program's.
  if (!found_)
    return;
  const int fd = fd_.get();
  constexpr std::string_view kGone =
      "refused only by a device that is gone, whose queue and "
      "settings went with it";
  // Nothing left to send, and nothing for the close to wait for: a line held off by flow control
  // would otherwise keep the close waiting for the driver's closing wait (30 s by default).
  sys::ignore_result(sys::flush_terminal(fd, TCOFLUSH), kGone);
  sys::ignore_result(sys::set_no_closing_wait(fd),
                     "pseudo-terminals and many adapters have no closing wait to set");
  sys::ignore_result(sys::set_terminal(fd, *found_), kGone);
  if (found_speed_ != 0 && !standard_speed(found_speed_))
    sys::ignore_result(sys::set_terminal_custom_speed(fd, found_speed_), kGone);
  found_.reset();
}

DWORD TerminalDevice::apply(const DCB& dcb) {
  const auto applied = apply_settings(dcb);
  if (applied)
    return 0;
  sys::report_failure("SetCommState: " + path_, applied);
  return error_of(applied.error());
}

sys::Status TerminalDevice::apply_settings(const DCB& dcb) {
  const int fd = fd_.get();
  auto current = sys::get_terminal(fd);
  if (!current)
    return sys::Status::failure(current.call(), current.error());
  // What fails after the terminal took new settings puts the old ones back: a refused DCB changes
  // nothing. The failure reported is the one that refused it.
  const auto undo = [&](const sys::Status& failed) {
    sys::ignore_result(sys::set_terminal(fd, current.value()),
                       "the failure to report is the one that refused the DCB");
    return failed;
  };
  const TerminalSettings settings = terminal_settings_from_dcb(dcb, current.value(), marks_);
  if (auto set = sys::set_terminal(fd, settings.tio); !set)
    return set;
  if (!standard_speed(settings.baud)) {
    if (auto set = sys::set_terminal_custom_speed(fd, settings.baud); !set)
      return undo(set);
  }
  if (auto set = sys::set_modem_lines(fd, TIOCM_DTR, settings.dtr); !set && has_line(set))
    return undo(set);
  if (!dcb.fOutxCtsFlow) {
    if (auto set = sys::set_modem_lines(fd, TIOCM_RTS, settings.rts); !set && has_line(set))
      return undo(set);
  }
  if (auto back = sys::get_terminal(fd))
    applied_ = back.value();
  if (auto speed = sys::terminal_speed(fd))
    applied_speed_ = speed.value();
  return sys::Unit{};
}

DCB TerminalDevice::report(const DCB& kept) {
  auto now = sys::get_terminal(fd_.get());
  auto speed = sys::terminal_speed(fd_.get());
  if (!now || !speed)
    return kept;
  if (same_settings(now.value(), applied_) && speed.value() == applied_speed_)
    return kept;
  return dcb_from_terminal(now.value(), speed.value(), kept);
}

std::optional<ErrorCounts> TerminalDevice::counter_growth() {
  if (!has_counters_)
    return std::nullopt;
  auto counts = sys::line_counters(fd_.get());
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
  char chunk[kChunk];
  while (room > 0) {
    const std::size_t asked = std::min(room, sizeof chunk);
    auto n = sys::read_some(fd_.get(), chunk, asked);
    if (const auto ended = read_ended(n)) {
      in.gone = *ended;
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

// The same reads as receive() (chunks of kChunk, until one comes back short), each spread over
// the two places the engine gave, so the bytes land where they are going at the first copy.
Landed TerminalDevice::receive_into(const Landing& landing) {
  Landed got;
  const std::size_t room = landing.first_size + landing.second_size;
  while (got.bytes < room) {
    const std::size_t asked = std::min(room - got.bytes, kChunk);
    iovec parts[2];
    int count = 0;
    std::size_t at = got.bytes;
    std::size_t left = asked;
    if (at < landing.first_size) {
      const std::size_t n = std::min(left, landing.first_size - at);
      parts[count++] = {landing.first + at, n};
      at += n;
      left -= n;
    }
    if (left > 0)
      parts[count++] = {landing.second + (at - landing.first_size), left};
    // A plain read costs less than a scattered one, and is all one part needs.
    auto n = count == 1 ? sys::read_some(fd_.get(), parts[0].iov_base, parts[0].iov_len)
                        : sys::read_scattered(fd_.get(), parts, count);
    if (const auto ended = read_ended(n)) {
      got.gone = *ended;
      break;
    }
    got.bytes += n.value();
    if (n.value() < asked)
      break;  // as in receive(): the descriptor tells when there is more
  }
  return got;
}

Sent TerminalDevice::send(const char* data, std::size_t size) {
  Sent sent;
  while (sent.bytes < size) {
    auto n = sys::write_some(fd_.get(), data + sent.bytes, size - sent.bytes);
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
  auto n = sys::input_queue(fd_.get());
  return n && n.value() > 0 ? static_cast<std::size_t>(n.value()) : 0;
}

std::size_t TerminalDevice::output_queue() {
  auto n = sys::output_queue(fd_.get());
  return n && n.value() > 0 ? static_cast<std::size_t>(n.value()) : 0;
}

// A flush the device refuses fails PurgeComm, as a driver's refusal does on Windows, rather than
// leaving the caller to believe stale bytes are gone.
DWORD TerminalDevice::purge(DWORD flags) {
  const bool rx = flags & PURGE_RXCLEAR;
  const bool tx = flags & PURGE_TXCLEAR;
  if (rx)
    decoder_.reset();
  if (!rx && !tx)
    return 0;
  const int queues = rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH;
  if (auto flushed = sys::flush_terminal(fd_.get(), queues); !flushed)
    return error_of(flushed.error());
  return 0;
}

}  // namespace win32::serial
