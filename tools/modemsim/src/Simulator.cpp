#include "Simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace modemsim {
namespace {

// The write end of the stop pipe, for the signal handler: a signal only wakes the loop.
volatile sig_atomic_t g_stop_fd = -1;

extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  if (g_stop_fd >= 0) {
    [[maybe_unused]] const ssize_t ignored = ::write(g_stop_fd, &byte, 1);
  }
  errno = saved;
}

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaction(signal_number, &action, nullptr);
  }
  // A reader of our ready lines that goes away must not kill us before the links are removed.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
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
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot make the stop pipe: ") + std::strerror(errno));
  }
  stop_read_.Reset(pipe_fds[0]);
  stop_write_.Reset(pipe_fds[1]);
  g_stop_fd = stop_write_.get();
  InstallStopSignals();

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
    fds.push_back({stop_read_.get(), POLLIN, 0});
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
