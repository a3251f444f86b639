#include "PtyModem.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

PtyModem::PtyModem(std::string ati3_answer)
    : ati3_answer_(std::move(ati3_answer)), own_(std::in_place) {
  master_ = own_->master();
  device_ = own_->slave_path();
  start();
}

PtyModem::PtyModem(int master, const std::string& slave, std::string ati3_answer)
    : ati3_answer_(std::move(ati3_answer)), master_(master), device_(slave) {
  start();
}

void PtyModem::start() {
  keep_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // Raw, so the line discipline neither echoes the replies back nor changes their bytes before
  // the program under test sets the line up itself.
  termios mode{};
  if (keep_ < 0 || tcgetattr(keep_, &mode) != 0 ||
      (cfmakeraw(&mode), tcsetattr(keep_, TCSANOW, &mode)) != 0 || pipe2(stop_, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pseudo-terminal set-up: ") + std::strerror(errno));
  }
  server_ = std::thread([this] { serve(); });
}

PtyModem::~PtyModem() {
  const char stop = 's';
  if (write(stop_[1], &stop, 1) != 1) {
    // The pipe cannot be full; the thread would still end with the process.
  }
  server_.join();
  // The master is the pair's, or someone else's: closed by its owner.
  for (int fd : {stop_[0], stop_[1], keep_}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

bool PtyModem::wait_for(const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, timeout,
                           [&] { return received_.find(text) != std::string::npos; });
}

void PtyModem::serve() {
  std::string line;
  for (;;) {
    pollfd entries[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(entries, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if (entries[1].revents != 0) {
      return;
    }
    char chunk[256];
    const ssize_t got = read(master_, chunk, sizeof chunk);
    if (got <= 0) {
      continue;
    }
    {
      std::lock_guard guard(lock_);
      received_.append(chunk, static_cast<std::size_t>(got));
    }
    changed_.notify_all();
    for (ssize_t i = 0; i < got; ++i) {
      line += chunk[i];
      if (chunk[i] == '\r') {
        answer(line);
        line.clear();
      }
    }
  }
}

void PtyModem::answer(const std::string& line) {
  std::string reply = line;
  if (line == "ATI3\r") {
    reply += "\r\n" + ati3_answer_ + "\r\n\r\nOK\r\n";
  } else if (line == "ATH3\r") {
    reply += "\r\nOK\r\n";
  } else {
    reply += "\r\nERROR\r\n";
  }
  // A pseudo-terminal takes a short reply whole.
  if (write(master_, reply.data(), reply.size()) < 0) {
    return;
  }
}
