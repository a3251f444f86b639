/*
 * Wraps the calls that open, identify, read, write and configure serial devices and plain files.
 * Opening, transfers, locking and applying settings start over when a signal interrupts them,
 * while poll_fds and wait_modem_change let the signal end the wait so that a blocked thread can be
 * woken. Settings travel as a termios: get_terminal reads them, the caller changes its copy and
 * set_terminal applies it. State such as settings, locks and line levels is held by the kernel,
 * and the caller keeps ownership of the descriptors it passes in.
 */
#include "posix/terminal.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "posix/fault_point.h"

namespace win32::sys {

// `mode` has an effect when `flags` can create a file; otherwise the kernel ignores it.
Result<int> open_path(const std::string& path, int flags, unsigned mode) {
  for (;;) {
    const int fd = call_or_fault(
        "open", [&] { return ::open(path.c_str(), flags, static_cast<mode_t>(mode)); });
    if (fd >= 0)
      return fd;
    if (errno != EINTR)
      return Result<int>::failure("open", errno);
  }
}

namespace {

// Judges by the file type alone, so a terminal comes out as kCharDevice here; file_kind, which has
// a descriptor to probe, tells the two apart.
FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode))
    return FileKind::kRegular;
  if (S_ISFIFO(mode) || S_ISSOCK(mode))
    return FileKind::kPipe;
  if (S_ISCHR(mode))
    return FileKind::kCharDevice;
  return FileKind::kOther;
}

}  // namespace

Result<FileKind> file_kind(int fd) {
  struct stat st {};
  if (call_or_fault("fstat", [&] { return ::fstat(fd, &st); }) != 0)
    return Result<FileKind>::failure("fstat", errno);
  // A terminal is a character device whose settings can be read. isatty() is not asked: it also
  // tries calls a driver may lack (a pseudo-terminal umockdev serves fakes the settings alone).
  // The probe is a fault point of its own, apart from the reading of the settings proper.
  termios tio{};
  const auto probe = [&] { return ::tcgetattr(fd, &tio); };
  // The type is tested first, so the probe is made on character devices alone. A probe that fails,
  // as on /dev/null, is an answer and not an error: the result is then kCharDevice.
  if (S_ISCHR(st.st_mode) && call_or_fault("tcgetattr(kind)", probe) == 0)
    return FileKind::kTerminal;
  return kind_of(st.st_mode);
}

bool is_pseudo_terminal(int fd) {
  // Linux's device list: major 136 to 143 are Unix98 pseudo-terminal slaves, 3 the old BSD ones.
  constexpr unsigned kUnix98SlaveFirst = 136;
  constexpr unsigned kUnix98SlaveLast = 143;
  constexpr unsigned kBsdSlave = 3;
  struct stat st {};
  // A bool has no room for an error, so a descriptor that cannot be examined counts as no
  // pseudo-terminal.
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
    return false;
  const unsigned device_major = major(st.st_rdev);
  // /dev/pts/3 has major 136 and passes; /dev/ttyS0 has major 4 and does not.
  return (device_major >= kUnix98SlaveFirst && device_major <= kUnix98SlaveLast) ||
         device_major == kBsdSlave;
}

// With no descriptor to probe, a terminal's path is reported as kCharDevice.
Result<FileKind> path_kind(const std::string& path) {
  struct stat st {};
  if (call_or_fault("stat", [&] { return ::stat(path.c_str(), &st); }) != 0)
    return Result<FileKind>::failure("stat", errno);
  return kind_of(st.st_mode);
}

Result<std::size_t> read_at(int fd, void* buffer, std::size_t size, long long offset) {
  for (;;) {
    // pread takes the offset with the call and leaves the descriptor's file position alone, so
    // reads at different offsets do not disturb each other. A count below `size`, 0 at the end of
    // the file included, is a success.
    const ssize_t n = call_or_fault(
        "pread", [&] { return ::pread(fd, buffer, size, static_cast<off_t>(offset)); });
    if (n >= 0)
      return static_cast<std::size_t>(n);
    if (errno != EINTR)
      return Result<std::size_t>::failure("pread", errno);
  }
}

Result<std::size_t> write_at(int fd, const void* buffer, std::size_t size, long long offset) {
  for (;;) {
    // Like read_at this leaves the file position alone, and it may write fewer bytes than asked;
    // the count tells the caller where to go on.
    const ssize_t n = call_or_fault(
        "pwrite", [&] { return ::pwrite(fd, buffer, size, static_cast<off_t>(offset)); });
    if (n >= 0)
      return static_cast<std::size_t>(n);
    if (errno != EINTR)
      return Result<std::size_t>::failure("pwrite", errno);
  }
}

Result<std::size_t> read_some(int fd, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = call_or_fault("read", [&] { return ::read(fd, buffer, size); });
    // Zero is a success too: the end of a file, or a terminal set to return at once with nothing
    // waiting. EAGAIN from a non-blocking descriptor is passed up as a failure, not waited out
    // here.
    if (n >= 0)
      return static_cast<std::size_t>(n);
    if (errno != EINTR)
      return Result<std::size_t>::failure("read", errno);
  }
}

Result<std::size_t> read_scattered(int fd, const iovec* parts, int count) {
  for (;;) {
    // Fills the parts in order, each one completely before the next, so the total alone tells how
    // far the data reaches.
    const ssize_t n = call_or_fault("readv", [&] { return ::readv(fd, parts, count); });
    if (n >= 0)
      return static_cast<std::size_t>(n);
    if (errno != EINTR)
      return Result<std::size_t>::failure("readv", errno);
  }
}

Result<std::size_t> write_some(int fd, const void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = call_or_fault("write", [&] { return ::write(fd, buffer, size); });
    // May be less than `size`; a caller that needs the whole buffer written loops, as
    // create_file_with does.
    if (n >= 0)
      return static_cast<std::size_t>(n);
    if (errno != EINTR)
      return Result<std::size_t>::failure("write", errno);
  }
}

Result<int> poll_fds(pollfd* fds, nfds_t count, int timeout_ms) {
  const int n = call_or_fault("poll", [&] { return ::poll(fds, count, timeout_ms); });
  if (n >= 0)
    return n;
  // Not retried, because the full time-out would start again: a wait of 1000 ms interrupted after
  // 900 would last 1900. The 0 looks like an expired time-out, so a caller that needs the whole
  // time has to check the clock itself.
  if (errno == EINTR)
    return 0;
  return Result<int>::failure("poll", errno);
}

Status lock_exclusive(int fd) {
  for (;;) {
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK. The lock belongs to the
    // open file, not to the process, so a second open of the same device in this process is
    // refused as well.
    if (call_or_fault("flock", [&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0)
      return Unit{};
    if (errno != EINTR)
      return Status::failure("flock", errno);
  }
}

Status set_terminal_exclusive(int fd, bool exclusive) {
  // The reported name follows the request, so taking and giving up exclusive use can be told apart
  // in messages and armed as separate faults.
  const std::string_view call = exclusive ? "ioctl(TIOCEXCL)" : "ioctl(TIOCNXCL)";
  if (call_or_fault(call, [&] { return ::ioctl(fd, exclusive ? TIOCEXCL : TIOCNXCL); }) != 0)
    return Status::failure(call, errno);
  return Unit{};
}

Result<bool> terminal_exclusive(int fd) {
  int exclusive = 0;
  if (call_or_fault("ioctl(TIOCGEXCL)", [&] { return ::ioctl(fd, TIOCGEXCL, &exclusive); }) != 0)
    return Result<bool>::failure("ioctl(TIOCGEXCL)", errno);
  return exclusive != 0;
}

Result<termios> get_terminal(int fd) {
  termios tio{};
  if (call_or_fault("tcgetattr", [&] { return ::tcgetattr(fd, &tio); }) != 0)
    return Result<termios>::failure("tcgetattr", errno);
  return tio;
}

// TCSETS directly rather than tcsetattr: on a pseudo-terminal the kernel takes the settings but
// forces 8 data bits without parity, and the C library then reports EINVAL for a call that has
// in fact changed the terminal. The C library's termios starts with the kernel's layout, which
// is all the kernel reads. A device that refuses the request itself (ENOTTY: a terminal served
// through a library that intercepts ioctl, as umockdev's faked nodes are) gets tcsetattr.
Status set_terminal(int fd, const termios& tio) {
  for (;;) {
    if (call_or_fault("ioctl(TCSETS)", [&] { return ::ioctl(fd, TCSETS, &tio); }) == 0)
      return Unit{};
    if (errno == ENOTTY)
      break;
    if (errno != EINTR)
      return Status::failure("ioctl(TCSETS)", errno);
  }
  // TCSANOW matches TCSETS above: both apply the settings at once, without waiting for output to
  // drain or discarding input.
  for (;;) {
    if (call_or_fault("tcsetattr", [&] { return ::tcsetattr(fd, TCSANOW, &tio); }) == 0)
      return Unit{};
    if (errno != EINTR)
      return Status::failure("tcsetattr", errno);
  }
}

Status flush_terminal(int fd, int queues) {
  if (call_or_fault("tcflush", [&] { return ::tcflush(fd, queues); }) != 0)
    return Status::failure("tcflush", errno);
  return Unit{};
}

Status set_no_closing_wait(int fd) {
  serial_struct settings{};
  // TIOCSSERIAL takes the whole structure, so the current settings are read first and handed back
  // with one field changed.
  if (call_or_fault("ioctl(TIOCGSERIAL)", [&] { return ::ioctl(fd, TIOCGSERIAL, &settings); }) != 0)
    return Status::failure("ioctl(TIOCGSERIAL)", errno);
  // Already as wanted: returning here spares the driver a write that it might refuse.
  if (settings.closing_wait == ASYNC_CLOSING_WAIT_NONE)
    return Unit{};
  settings.closing_wait = ASYNC_CLOSING_WAIT_NONE;
  if (call_or_fault("ioctl(TIOCSSERIAL)", [&] { return ::ioctl(fd, TIOCSSERIAL, &settings); }) != 0)
    return Status::failure("ioctl(TIOCSSERIAL)", errno);
  return Unit{};
}

Result<int> modem_lines(int fd) {
  int bits = 0;
  if (call_or_fault("ioctl(TIOCMGET)", [&] { return ::ioctl(fd, TIOCMGET, &bits); }) != 0)
    return Result<int>::failure("ioctl(TIOCMGET)", errno);
  return bits;
}

Status set_modem_lines(int fd, int bits, bool on) {
  const std::string_view call = on ? "ioctl(TIOCMBIS)" : "ioctl(TIOCMBIC)";
  // These requests set or clear just the lines named in `bits`. Reading the lines and writing them
  // all back could undo a change another thread made to a different line in between.
  if (call_or_fault(call, [&] { return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits); }) != 0)
    return Status::failure(call, errno);
  return Unit{};
}

Result<LineCounters> line_counters(int fd) {
  serial_icounter_struct counts{};
  if (call_or_fault("ioctl(TIOCGICOUNT)", [&] { return ::ioctl(fd, TIOCGICOUNT, &counts); }) != 0) {
    return Result<LineCounters>::failure("ioctl(TIOCGICOUNT)", errno);
  }
  // The driver keeps running totals, so errors show as the difference between two readings: 5 and
  // then 7 framing errors mean two new ones. The values are passed by position and must stay in
  // the order LineCounters takes them.
  return LineCounters{counts.frame, counts.parity, counts.overrun, counts.brk, counts.buf_overrun};
}

Status wait_modem_change(int fd, int bits) {
  // Blocks without a time limit until one of the lines in `bits` changes. EINTR comes back as a
  // failure on purpose of waking: a retry here would leave interrupt_blocking_call unable to end
  // the wait. The request takes the mask by value, unlike TIOCMGET, which takes a pointer.
  if (call_or_fault("ioctl(TIOCMIWAIT)", [&] { return ::ioctl(fd, TIOCMIWAIT, bits); }) != 0)
    return Status::failure("ioctl(TIOCMIWAIT)", errno);
  return Unit{};
}

Result<int> input_queue(int fd) {
  int n = 0;
  // Counts bytes received and not yet read, and leaves them in the queue.
  if (call_or_fault("ioctl(TIOCINQ)", [&] { return ::ioctl(fd, TIOCINQ, &n); }) != 0)
    return Result<int>::failure("ioctl(TIOCINQ)", errno);
  return n;
}

Result<int> output_queue(int fd) {
  int n = 0;
  // Counts bytes accepted by write and not yet sent, so a successful write_some does not mean this
  // is 0.
  if (call_or_fault("ioctl(TIOCOUTQ)", [&] { return ::ioctl(fd, TIOCOUTQ, &n); }) != 0)
    return Result<int>::failure("ioctl(TIOCOUTQ)", errno);
  return n;
}

}  // namespace win32::sys
