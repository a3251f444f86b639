#include "Port.h"

#include "LineSettings.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace modemsim {

Port::Port(std::string com_name, const Profile& profile, const std::filesystem::path& folder,
           bool replace)
    : com_name_(std::move(com_name)),
      slave_path_(master_.slave_path()),
      link_(std::make_unique<ComLink>(folder, com_name_, slave_path_, replace)),
      device_(profile) {}

int Port::PollFd() const {
  return session_ && master_.open() ? master_.fd() : -1;
}

short Port::PollEvents() const {
  return blocked_ ? POLLIN | POLLOUT : POLLIN;
}

bool Port::ClientGone() const {
  pollfd probe{master_.fd(), 0, 0};
  return ::poll(&probe, 1, 0) == 1 && (probe.revents & POLLHUP) != 0;
}

void Port::OnOpened(int count, Clock::time_point now) {
  if (!master_.open()) {
    return;
  }
  if (opens_ == 0) {
    StartSession(now);
  }
  opens_ += count;
}

void Port::OnClosed(int count) {
  opens_ = opens_ > count ? opens_ - count : 0;
  if (opens_ == 0 && session_) {
    EndSession();
  }
}

void Port::OnWatchLost(Clock::time_point now) {
  // The counts are gone; the master still knows whether anyone has the slave open.
  if (!master_.open()) {
    return;
  }
  if (ClientGone()) {
    opens_ = 0;
    if (session_) {
      EndSession();
    }
  } else if (!session_) {
    StartSession(now);
    opens_ = 1;
  }
}

void Port::StartSession(Clock::time_point now) {
  session_ = true;
  blocked_ = false;
  device_.Reset();
  pacer_.Clear();
  next_beacon_.reset();
  if (device_.profile().beacon_period.count() > 0) {
    next_beacon_ = now + device_.profile().beacon_period;
  }
}

void Port::EndSession() {
  // What the device still had to say is dropped, as a real line drops it. What the client sent
  // last is dropped too, but only while nobody has the port open: a new client may already have
  // written its first command, and its bytes are indistinguishable from the old client's.
  if (ClientGone()) {
    char sink[4096];
    while (::read(master_.fd(), sink, sizeof sink) > 0) {
    }
  }
  session_ = false;
  blocked_ = false;
  pacer_.Clear();
  next_beacon_.reset();
}

void Port::OnPoll(short revents, Clock::time_point now) {
  if (!session_) {
    return;
  }
  if ((revents & POLLIN) != 0) {
    ReadInput(now);
  }
  // The hang-up may belong to a client that has since been followed by a new one; only a
  // master that still reports it now has nobody on the other side.
  if (session_ && (revents & POLLHUP) != 0 && ClientGone()) {
    opens_ = 0;
    EndSession();
    return;
  }
  if (session_ && (revents & POLLOUT) != 0) {
    blocked_ = false;
    Send(now);
  }
}

void Port::ReadInput(Clock::time_point now) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master_.fd(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // EAGAIN: all read. EIO: the client has gone; the hang-up shows in the poll as well.
      return;
    }
    const LineSettings line = ReadLineSettings(master_.fd());
    for (Emission& emission : device_.Hear({buffer, static_cast<std::size_t>(n)}, line.baud)) {
      pacer_.Push(std::move(emission), now);
    }
  }
}

std::optional<Port::Clock::time_point> Port::NextWake() const {
  if (!session_ || blocked_) {
    return next_beacon_;
  }
  const LineSettings line = ReadLineSettings(master_.fd());
  std::optional<Clock::time_point> wake;
  if (line.baud > 0) {
    wake = pacer_.NextDue(line.ByteTime());
  }
  if (next_beacon_ && (!wake || *next_beacon_ < *wake)) {
    wake = next_beacon_;
  }
  return wake;
}

void Port::OnTime(Clock::time_point now) {
  if (!session_) {
    return;
  }
  if (next_beacon_ && *next_beacon_ <= now) {
    const LineSettings line = ReadLineSettings(master_.fd());
    for (Emission& emission : device_.Beacon(line.baud)) {
      pacer_.Push(std::move(emission), now);
    }
    const auto period = device_.profile().beacon_period;
    *next_beacon_ += period;
    if (*next_beacon_ <= now) {
      *next_beacon_ = now + period;
    }
  }
  if (!blocked_) {
    Send(now);
  }
}

void Port::Send(Clock::time_point now) {
  const LineSettings line = ReadLineSettings(master_.fd());
  if (line.baud <= 0) {
    return;  // the client dropped the line: what is queued waits for it to come back
  }
  const auto byte_time = line.ByteTime();
  for (;;) {
    const Pacer::Due due = pacer_.Take(now, byte_time);
    if (due.hangup) {
      Vanish();
      return;
    }
    if (due.bytes.empty()) {
      return;
    }
    // Writing to a master whose client has just left would leave the bytes waiting in the
    // terminal for the next client.
    if (ClientGone()) {
      opens_ = 0;
      EndSession();
      return;
    }
    const ssize_t n = ::write(master_.fd(), due.bytes.data(), due.bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN) {
        blocked_ = true;
      } else {
        opens_ = 0;
        EndSession();
      }
      return;
    }
    pacer_.Consume(static_cast<std::size_t>(n), byte_time);
    if (static_cast<std::size_t>(n) < due.bytes.size()) {
      blocked_ = true;
      return;
    }
  }
}

void Port::Vanish() {
  const std::string_view profile = device_.profile().name;
  std::fprintf(stderr, "modemsim: %s (%.*s) hung up: its end is closed and its link removed\n",
               com_name_.c_str(), static_cast<int>(profile.size()), profile.data());
  link_->Remove();
  master_.Close();
  session_ = false;
  opens_ = 0;
  pacer_.Clear();
  next_beacon_.reset();
}

}  // namespace modemsim
