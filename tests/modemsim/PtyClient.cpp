/*
 * Opens a terminal device, makes it raw and moves bytes with poll, read and write. Both public
 * read calls loop over ReadSome, which appends to their string and sets the hang-up flag they
 * share. Once set, that flag stays, so later reads return at once with nothing.
 */
#include "PtyClient.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

PtyClient::PtyClient(const std::filesystem::path& device, speed_t speed) {
  fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    // A failed open is kept as a value, not thrown, so the caller has to check is_open() before
    // using the client.
    open_error_ = errno;
    return;
  }
  SetSpeed(speed);
}

PtyClient::~PtyClient() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void PtyClient::SetSpeed(speed_t speed) {
  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) {
    throw std::runtime_error("tcgetattr");
  }
  ::cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  // cfmakeraw leaves the stop bits alone, so a second one from earlier settings is cleared here.
  settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
  ::cfsetispeed(&settings, speed);
  ::cfsetospeed(&settings, speed);
  if (::tcsetattr(fd_, TCSANOW, &settings) != 0) {
    throw std::runtime_error("tcsetattr");
  }
}

void PtyClient::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      throw std::runtime_error("write to the simulator failed");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool PtyClient::ReadSome(std::string& into, std::chrono::milliseconds wait) {
  if (hung_up_) {
    return false;
  }
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) {
    return false;
  }
  char buffer[4096];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    last_arrival_ = Clock::now();
    return true;
  }
  // EAGAIN and EINTR leave the link usable; end of file and other errors end it for good.
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    hung_up_ = true;
  }
  return false;
}

// Can return more than count: with 3 asked for and 10 waiting, one read takes all 10.
std::string PtyClient::ReadCount(std::size_t count, std::chrono::milliseconds deadline) {
  std::string bytes;
  const auto until = Clock::now() + deadline;
  while (bytes.size() < count && !hung_up_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) {
      break;
    }
    ReadSome(bytes, left);
  }
  return bytes;
}

std::string PtyClient::ReadUntilQuiet(std::chrono::milliseconds quiet,
                                      std::chrono::milliseconds deadline) {
  std::string bytes;
  const auto until = Clock::now() + deadline;
  while (!hung_up_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) {
      break;
    }
    // With quiet at 50 ms and 20 ms left, the wait is 20 ms, which keeps to the deadline.
    if (!ReadSome(bytes, std::min(quiet, left)) && !hung_up_) {
      break;
    }
  }
  return bytes;
}
