/*
 * Turns inotify records into open and close events. One non-blocking descriptor carries the
 * watches of all added paths, so a caller waits on it and then drains it with Read. The number Add
 * returned tells the paths apart.
 */
#include "OpenWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace modemsim {

OpenWatch::OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (!fd_) {
    throw std::runtime_error(std::string("cannot watch devices (inotify): ") +
                             std::strerror(errno));
  }
}

int OpenWatch::Add(const std::string& path) {
  const int watch = ::inotify_add_watch(fd_.get(), path.c_str(), IN_OPEN | IN_CLOSE);
  if (watch < 0) {
    throw std::runtime_error("cannot watch " + path + ": " + std::strerror(errno));
  }
  return watch;
}

void OpenWatch::Remove(int watch) {
  ::inotify_rm_watch(fd_.get(), watch);
}

std::vector<OpenWatch::Event> OpenWatch::Read() {
  std::vector<Event> events;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // With nothing queued the read fails with EAGAIN, which ends the drain.
    if (n <= 0) {
      break;
    }
    for (ssize_t at = 0; at < n;) {
      inotify_event header;
      std::memcpy(&header, buffer + at, sizeof header);
      // Steps over the optional name bytes too, as records vary in length.
      at += static_cast<ssize_t>(sizeof header + header.len);
      Event event;
      event.watch = header.wd;
      event.opened = (header.mask & IN_OPEN) != 0 ? 1 : 0;
      event.closed = (header.mask & IN_CLOSE) != 0 ? 1 : 0;
      event.lost = (header.mask & IN_Q_OVERFLOW) != 0;
      // Drops records with none of these bits, such as the IN_IGNORED that follows Remove.
      if (event.opened != 0 || event.closed != 0 || event.lost) {
        events.push_back(event);
      }
    }
  }
  return events;
}

}  // namespace modemsim
