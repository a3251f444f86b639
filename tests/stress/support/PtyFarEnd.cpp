/*
 * Holds the non-blocking master of a pseudo-terminal pair and moves bytes through it against a
 * deadline. write and read try the call first and wait only when nothing moved, and they return
 * what they have when time runs out. After close, master_ is -1 and both return at once with
 * nothing.
 */
#include "PtyFarEnd.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace stress {

namespace {

using Clock = std::chrono::steady_clock;

int left_ms(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped at 0 because poll takes a negative time-out as no limit.
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtyFarEnd::PtyFarEnd() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  std::array<char, 128> name{};
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, name.data(), name.size()) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  slave_ = name.data();
  termios tio{};
  ::tcgetattr(master_, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(master_, TCSANOW, &tio);
}

PtyFarEnd::~PtyFarEnd() {
  close();
}

void PtyFarEnd::close() {
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
  }
}

std::size_t PtyFarEnd::write(std::string_view bytes, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::size_t done = 0;
  while (master_ >= 0 && done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    // EAGAIN means the terminal has no room now and EINTR that a signal came first; both are tried
    // again until the deadline, while other errors end the write with the count so far.
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      break;
    }
    if (Clock::now() >= deadline) {
      break;
    }
    pollfd pfd{master_, POLLOUT, 0};
    ::poll(&pfd, 1, left_ms(deadline));
  }
  return done;
}

std::string PtyFarEnd::read(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string out;
  std::array<char, 65536> buffer{};
  while (master_ >= 0 && out.size() < count) {
    // Asks for no more than is still wanted, so later bytes stay queued for the next call: with
    // count 5 and 3 bytes in hand it asks for 2.
    const ssize_t n = ::read(master_, buffer.data(), std::min(buffer.size(), count - out.size()));
    if (n > 0) {
      out.append(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (Clock::now() >= deadline) {
      break;
    }
    // In this state poll would report the hang-up at once, and the loop would spin without the
    // sleep.
    if (n < 0 && errno == EIO) {
      // Nobody has the slave open (yet): nothing to wait on but time.
      ::usleep(2000);
      continue;
    }
    pollfd pfd{master_, POLLIN, 0};
    ::poll(&pfd, 1, left_ms(deadline));
  }
  return out;
}

}  // namespace stress
