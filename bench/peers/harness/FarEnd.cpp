/*
 * Drives the master side of a pseudo-terminal without ever blocking in read or write: each call is
 * tried first, and only when the line has no room or no data does it wait, up to the deadline.
 * Streamer forks a child that fills several masters at once until the object is destroyed.
 */
#include "FarEnd.h"

#include "MonotonicClock.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace bench {

namespace {

[[noreturn]] void fail(const char* call) {
  throw std::runtime_error(std::string(call) + ": " + std::strerror(errno));
}

// Whole milliseconds for poll, rounded up: 0.4 ms left truncates to 0 and becomes 1, so the wait
// does not turn into a busy loop just before the deadline.
int remaining_ms(FarEnd::Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - FarEnd::Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

}  // namespace

FarEnd::FarEnd() {
  // Close-on-exec keeps the master out of the peer process: a peer holding it would never see
  // its far end hang up.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) {
    fail("posix_openpt");
  }
  std::array<char, 128> name{};
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, name.data(), name.size()) != 0) {
    // close may overwrite errno, which fail() needs for its message.
    const int saved = errno;
    ::close(master_);
    errno = saved;
    fail("unlockpt");
  }
  slave_path_ = name.data();
  termios tio{};
  if (::tcgetattr(master_, &tio) != 0) {
    fail("tcgetattr");
  }
  ::cfmakeraw(&tio);
  if (::tcsetattr(master_, TCSANOW, &tio) != 0) {
    fail("tcsetattr");
  }
  // Keeps the flags already set and adds non-blocking mode, on which the EAGAIN branches below
  // depend.
  const int flags = ::fcntl(master_, F_GETFL);
  if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
    fail("fcntl");
  }
}

FarEnd::~FarEnd() {
  close();
}

void FarEnd::close() {
  // The -1 makes a second call harmless, so the destructor can follow an explicit close().
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
  }
}

bool FarEnd::wait_for(short events, Clock::time_point deadline) {
  for (;;) {
    pollfd pfd{master_, events, 0};
    // The remaining time is worked out afresh on each pass, so a signal does not prolong the wait.
    const int n = ::poll(&pfd, 1, remaining_ms(deadline));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    // A wake-up for a hang-up or error alone does not count as ready.
    return (pfd.revents & events) != 0;
  }
}

bool FarEnd::write_all(std::string_view data, Clock::time_point deadline, std::size_t* written) {
  std::size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    const ssize_t n = ::write(master_, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // EAGAIN means the line is full. errno is tested before wait_for, whose own calls may change
    // it.
    if (n < 0 && errno == EAGAIN && Clock::now() < deadline && wait_for(POLLOUT, deadline)) {
      continue;
    }
    ok = false;
    break;
  }
  if (written != nullptr) {
    *written = done;
  }
  return ok;
}

std::size_t FarEnd::read_count(std::size_t count, Clock::time_point deadline, std::uint64_t* sum,
                               std::int64_t* last_ns) {
  std::array<unsigned char, 65536> buffer{};
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(master_, buffer.data(), buffer.size());
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        *sum += buffer[static_cast<std::size_t>(i)];
      }
      // A read takes whatever is there, up to 65536 bytes, so the result and the sum can go beyond
      // count.
      got += static_cast<std::size_t>(n);
      *last_ns = MonotonicClock::now_ns();
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // EIO until the peer has the slave open, EAGAIN while it has nothing for us: both wait.
    if (n < 0 && (errno == EAGAIN || errno == EIO) && Clock::now() < deadline) {
      if (errno == EIO) {
        ::usleep(1000);
      } else {
        wait_for(POLLIN, deadline);
      }
      continue;
    }
    break;
  }
  return got;
}

Streamer::Streamer(const std::vector<int>& masters) {
  std::vector<pollfd> fds;
  for (const int fd : masters) {
    fds.push_back({fd, POLLOUT, 0});
  }
  // The block is filled before the fork, so the child has nothing left to prepare.
  std::array<char, 4096> block{};
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = static_cast<char>('a' + i % 26);
  }
  child_ = ::fork();
  if (child_ < 0) {
    fail("fork");
  }
  // The parent returns as soon as the child exists; everything below runs in the child.
  if (child_ != 0) {
    return;
  }
  // The child must not leave this loop by returning, or it would carry on as a second copy of the
  // caller; _exit also skips the parent's exit handlers and stdio buffers.
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
      ::_exit(1);
    }
    for (const pollfd& f : fds) {
      // The masters are expected to be non-blocking, so a full line takes part of a block or
      // nothing. The result is ignored because the aim is just to keep the lines full.
      if ((f.revents & POLLOUT) != 0) {
        (void)!::write(f.fd, block.data(), block.size());
      }
    }
  }
}

// The child never ends by itself while its polls succeed, so it is killed, then waited for so that
// no zombie remains.
Streamer::~Streamer() {
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
}

}  // namespace bench
