#include "PtyModem.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

PtyModem::PtyModem(std::string ati3_answer) : ati3_answer_(std::move(ati3_answer)) {
  keep_ = open(pair_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (keep_ < 0 || pipe2(stop_, O_CLOEXEC) != 0) {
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
    pollfd entries[2] = {{pair_.master(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(entries, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if (entries[1].revents != 0) {
      return;
    }
    const std::string chunk = pair_.drain();
    if (chunk.empty()) {
      continue;
    }
    {
      std::lock_guard guard(lock_);
      received_ += chunk;
    }
    changed_.notify_all();
    for (const char byte : chunk) {
      line += byte;
      if (byte == '\r') {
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
  // Nobody checks a reply but the program under test, which shows what it got.
  (void)pair_.send(reply);
}
