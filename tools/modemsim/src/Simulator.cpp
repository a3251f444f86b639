#include "Simulator.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace modemsim {
namespace {

// The stop signals are blocked and read from a signalfd in the poll loop, so that no handler
// runs at an arbitrary point: a signal can neither interrupt the ports' work nor be lost between
// the last look and the next poll (a sanitizer's runtime, which defers handlers, once lost one
// there).
UniqueFd BlockStopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&stops, signal_number);
  }
  if (::sigprocmask(SIG_BLOCK, &stops, nullptr) != 0) {
    throw std::runtime_error(std::string("cannot block the stop signals: ") + std::strerror(errno));
  }
  UniqueFd fd(::signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!fd) {
    throw std::runtime_error(std::string("cannot read the stop signals: ") + std::strerror(errno));
  }
  // A reader of our ready lines that goes away must not kill us before the links are removed.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  return fd;
}

int MillisecondsUntil(Port::Clock::time_point when, Port::Clock::time_point now) {
  if (when <= now) {
    return 0;
  }
  // Rounded up: waking a little late costs nothing, waking early costs a wasted round.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
  return static_cast<int>(std::min<decltype(wait)>(wait, 60'000));
}

}  // namespace

Simulator::Simulator(const std::filesystem::path& folder, const std::vector<PortRequest>& requests,
                     bool replace) {
  stop_signals_ = BlockStopSignals();

  for (const PortRequest& request : requests) {
    auto port = std::make_unique<Port>(request.com_name, *request.profile, folder, replace);
    // Watching starts before anyone can learn the name from the ready line.
    by_watch_[watch_.Add(port->slave_path())] = port.get();
    ports_.push_back(std::move(port));
  }
}

void Simulator::HandleWatch(Port::Clock::time_point now) {
  for (const OpenWatch::Event& event : watch_.Read()) {
    if (event.lost) {
      for (auto& port : ports_) {
        port->OnWatchLost(now);
      }
      continue;
    }
    const auto found = by_watch_.find(event.watch);
    if (found == by_watch_.end()) {
      continue;
    }
    if (event.opened != 0) {
      found->second->OnOpened(event.opened, now);
    }
    if (event.closed != 0) {
      found->second->OnClosed(event.closed);
    }
  }
}

void Simulator::Run() {
  std::vector<pollfd> fds;
  std::vector<Port*> polled;
  for (;;) {
    fds.clear();
    polled.clear();
    fds.push_back({stop_signals_.get(), POLLIN, 0});
    fds.push_back({watch_.fd(), POLLIN, 0});
    std::optional<Port::Clock::time_point> wake;
    for (auto& port : ports_) {
      if (port->PollFd() >= 0) {
        fds.push_back({port->PollFd(), port->PollEvents(), 0});
        polled.push_back(port.get());
      }
      const auto next = port->NextWake();
      if (next && (!wake || *next < *wake)) {
        wake = next;
      }
    }
    const int timeout = wake ? MillisecondsUntil(*wake, Port::Clock::now()) : -1;
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
    }
    if (fds[0].revents != 0) {
      return;
    }
    const auto now = Port::Clock::now();
    if (fds[1].revents != 0) {
      HandleWatch(now);
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (fds[i + 2].revents != 0) {
        polled[i]->OnPoll(fds[i + 2].revents, now);
      }
    }
    for (auto& port : ports_) {
      port->OnTime(now);
    }
  }
}

}  // namespace modemsim
