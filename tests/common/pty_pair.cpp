/*
 * Opens a non-blocking master and moves bytes through it. write() and read() fix a deadline on
 * entry, try the descriptor first, and look at the clock only when nothing moved, so retries do
 * not stretch the timeout. The methods share one descriptor, and -1 marks it closed.
 */
#include "common/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace quorvant::test {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.4 ms left gives 1: a 0 would make poll return at once and the callers spin. It
// is never negative, which poll would take as no limit.
int left_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtyPair::PtyPair(Line line) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  std::array<char, 128> name{};
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, name.data(), name.size()) != 0) {
    // Copied first because close() may change errno; it is called by hand since a throwing
    // constructor runs no destructor.
    const std::string reason = std::strerror(errno);
    close();
    throw std::runtime_error("no pseudo-terminal: " + reason);
  }
  slave_ = name.data();
  if (line == Line::raw) {
    termios mode{};
    bool made = ::tcgetattr(master_, &mode) == 0;
    if (made) {
      ::cfmakeraw(&mode);
      made = ::tcsetattr(master_, TCSANOW, &mode) == 0;
    }
    if (!made) {
      const std::string reason = std::strerror(errno);
      close();
      throw std::runtime_error("pseudo-terminal not made raw: " + reason);
    }
  }
}

PtyPair::~PtyPair() {
  close();
}

void PtyPair::close() {
  if (master_ >= 0) {
    ::close(master_);
    // Makes a second close(), such as the destructor's, do nothing.
    master_ = -1;
  }
}

std::size_t PtyPair::write(std::string_view bytes, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::size_t done = 0;
  while (master_ >= 0 && done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    // Checked after the attempt, so even a zero timeout tries one write.
    if ((n < 0 && errno != EAGAIN) || Clock::now() >= deadline)
      break;
    // Full: wait for room.
    pollfd entry{master_, POLLOUT, 0};
    ::poll(&entry, 1, left_ms(deadline));
  }
  return done;
}

std::string PtyPair::read(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string got;
  std::array<char, 65536> buffer{};
  while (master_ >= 0 && got.size() < count) {
    // Asks for no more than is still missing, so later bytes stay queued for the next read.
    const ssize_t n = ::read(master_, buffer.data(), std::min(buffer.size(), count - got.size()));
    if (n > 0) {
      got.append(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    // Stands before the hang-up case, which would otherwise loop for ever with no slave open.
    if (Clock::now() >= deadline)
      break;
    if (n == 0 || errno == EIO) {
      // Nobody has the slave open (yet): the master reports a hang-up at once, so there is
      // nothing to wait on but time.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (errno != EAGAIN)
      break;
    pollfd entry{master_, POLLIN, 0};
    ::poll(&entry, 1, left_ms(deadline));
  }
  return got;
}

std::string PtyPair::drain() {
  std::string got;
  std::array<char, 4096> buffer{};
  ssize_t n = 0;
  // Ends at the first read that brings nothing, whether the line is empty, hung up or failing.
  while (master_ >= 0 && (n = ::read(master_, buffer.data(), buffer.size())) > 0)
    got.append(buffer.data(), static_cast<std::size_t>(n));
  return got;
}

termios PtyPair::attributes() const {
  // Stays all zero when tcgetattr fails, as it does after close().
  termios settings{};
  ::tcgetattr(master_, &settings);
  return settings;
}

}  // namespace quorvant::test
