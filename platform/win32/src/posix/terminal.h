// System calls of the serial-device part of the layer: opening devices and files, terminal
// settings, modem lines, error counters, queues, and the reads, writes and polls of the I/O
// engine. Each wrapper retries on EINTR where the call can be interrupted and reports failure as
// the call's name with errno.
#pragma once

#include <poll.h>
#include <sys/uio.h>
#include <termios.h>

#include <cstddef>
#include <string>

#include "posix/system.h"

namespace win32::sys {

// ---- Descriptors --------------------------------------------------------------------------
// open(2) on `path`; `mode` only matters with O_CREAT.
Result<int> open_path(const std::string& path, int flags, unsigned mode = 0666);

enum class FileKind { kTerminal, kCharDevice, kRegular, kPipe, kOther };
Result<FileKind> file_kind(int fd);
// The kind of what `path` names, following links (ENOENT when nothing is there).
Result<FileKind> path_kind(const std::string& path);
// Whether `fd` is the far side of a pseudo-terminal (its device numbers are those Linux gives
// pseudo-terminal slaves), whose input comes from a program's writes, never from a line.
bool is_pseudo_terminal(int fd);

// Reads or writes what the descriptor takes now; a non-blocking descriptor with nothing to give
// or no room fails with EAGAIN, which the caller treats as "not now".
Result<std::size_t> read_some(int fd, void* buffer, std::size_t size);
Result<std::size_t> write_some(int fd, const void* buffer, std::size_t size);
// readv(2): one read that fills `parts` in order, with read_some's rules.
Result<std::size_t> read_scattered(int fd, const iovec* parts, int count);

// pread/pwrite at a file offset, for files opened for overlapped I/O.
Result<std::size_t> read_at(int fd, void* buffer, std::size_t size, long long offset);
Result<std::size_t> write_at(int fd, const void* buffer, std::size_t size, long long offset);

// poll(2) with a time-out in milliseconds (-1: none). EINTR is reported as 0 descriptors ready,
// since the caller recomputes its time-out each round anyway.
Result<int> poll_fds(pollfd* fds, nfds_t count, int timeout_ms);

// ---- Exclusive use ------------------------------------------------------------------------
// flock(LOCK_EX | LOCK_NB): the advisory lock other Linux serial programs take; EWOULDBLOCK when
// another open file description holds it.
Status lock_exclusive(int fd);
// TIOCEXCL / TIOCNXCL: the terminal's own exclusive mode (further opens fail with EBUSY, except
// for root).
Status set_terminal_exclusive(int fd, bool exclusive);
// TIOCGEXCL: whether the terminal is in exclusive mode (set by whoever opened it first; root's
// open gets through it, and only this tells).
Result<bool> terminal_exclusive(int fd);

// ---- Terminal settings --------------------------------------------------------------------
Result<termios> get_terminal(int fd);
Status set_terminal(int fd, const termios& tio);
// The line rate in bits per second, standard or not (termios2's integer speeds).
Result<unsigned> terminal_speed(int fd);
// Sets a rate that has no Bxxx constant (BOTHER), leaving the rest of the termios as it is.
Status set_terminal_custom_speed(int fd, unsigned baud);
// tcflush: TCIFLUSH, TCOFLUSH or TCIOFLUSH.
Status flush_terminal(int fd, int queues);
// Sets the serial driver's closing wait (how long a close waits for output to drain) to none,
// through TIOCGSERIAL/TIOCSSERIAL. Devices without the serial driver's settings (pseudo-terminals,
// many USB adapters) answer ENOTTY or EINVAL.
Status set_no_closing_wait(int fd);

// ---- Modem lines, counters and queues (real UARTs; pseudo-terminals answer ENOTTY) -------------
Result<int> modem_lines(int fd);                    // TIOCMGET: TIOCM_* bits
Status set_modem_lines(int fd, int bits, bool on);  // TIOCMBIS / TIOCMBIC

struct LineCounters {
  long frame = 0;
  long parity = 0;
  long overrun = 0;
  long brk = 0;
  long buf_overrun = 0;
};
Result<LineCounters> line_counters(int fd);  // TIOCGICOUNT

// TIOCMIWAIT: blocks until one of the modem inputs in `bits` changes. Interrupted (EINTR) by
// interrupt_blocking_call() on the waiting thread; fails with EIO once the device is gone.
Status wait_modem_change(int fd, int bits);

Result<int> input_queue(int fd);   // TIOCINQ: bytes received, not yet read
Result<int> output_queue(int fd);  // TIOCOUTQ: bytes written, not yet sent

}  // namespace win32::sys
