// The far end of the serial tests that run both on this layer and under Wine: a null-modem cable
// between two pseudo-terminals, and a third one on which the test asks for a fresh cable.
//   quorvant_null_modem FOLDER
// makes in FOLDER the links `near` and `far` (the two ends of the cable: every byte written on
// one is read on the other, copied between the two masters here) and `control`, prints one line
// "ready" on standard output and serves until a signal comes or the program that started it
// ends; the links go with it. The COM names the test opens lead to these links: through a private
// COM port map on this layer, through the Wine prefix's registry under Wine. So the test drives
// both ends with Win32 calls, and neither implementation sees anything but pseudo-terminal slaves.
//
// Why a cable and not a far end scripted here: the test's far end is then its own Win32 port,
// which both implementations open the same way, so nothing of what the test checks depends on
// this program's timing. The far end going away is the far end's last close: when the slave of
// `far` is closed by everyone, the cable is dropped (both masters closed, the links removed), and
// whoever has `near` open sees the line hang up, as a pseudo-terminal's slave sees its master
// go.
//
// Lines written on `control` (ending in CR or LF):
//   cable   a fresh cable: new pseudo-terminals behind `near` and `far`, then the old ones (if
//           any) closed, then "ready" CR LF on `control`. A test asks for one before it opens
//           the ends, so no test sees bytes, settings or a hang-up left by another, and no end
//           is opened before its link leads to the new cable.
// Anything else is answered "error" CR LF.
//
// A link never leads to a pseudo-terminal this program has closed: the kernel gives its number
// to the next one made, which may be anyone's. Links are replaced by renaming, so an open sees
// the old target or the new one, never none.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// An owned descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A pseudo-terminal's master, held here, and its slave's path. Raw from the start, so that the
// line discipline neither echoes nor changes bytes before the port under test sets the line up.
struct Pty {
  Fd master;
  std::string slave;
};

Pty make_pty() {
  Pty pty{Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)), {}};
  if (pty.master.get() < 0)
    fail("posix_openpt");
  if (::grantpt(pty.master.get()) != 0 || ::unlockpt(pty.master.get()) != 0)
    fail("grantpt");
  char name[128];
  if (::ptsname_r(pty.master.get(), name, sizeof name) != 0)
    fail("ptsname_r");
  pty.slave = name;
  termios line{};
  if (::tcgetattr(pty.master.get(), &line) != 0)
    fail("tcgetattr");
  ::cfmakeraw(&line);
  line.c_cflag |= CLOCAL | CREAD;
  if (::tcsetattr(pty.master.get(), TCSANOW, &line) != 0)
    fail("tcsetattr");
  return pty;
}

// Makes `link` lead to `target`, in one step for anyone who opens it.
void point(const fs::path& link, const std::string& target) {
  const fs::path staged = link.string() + ".new";
  fs::remove(staged);
  fs::create_symlink(target, staged);
  fs::rename(staged, link);
}

// One direction of the cable: bytes read from one master and not yet written to the other.
struct Lane {
  std::string pending;
};

enum class Flow { open, far_end_gone };

// Copies what can be copied from `from` to `to` now. Reads only while the lane is empty, so a
// slow reader holds the writer back, as a real line would. `from` reading EIO means nobody has
// its slave open any more.
Flow pump(int from, int to, Lane& lane) {
  char buffer[4096];
  for (;;) {
    while (!lane.pending.empty()) {
      const ssize_t n = ::write(to, lane.pending.data(), lane.pending.size());
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        return Flow::open;  // full (EAGAIN): the next EPOLLOUT of `to` goes on
      lane.pending.erase(0, static_cast<std::size_t>(n));
    }
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return errno == EIO ? Flow::far_end_gone : Flow::open;  // EAGAIN: nothing more now
    if (n == 0)
      return Flow::far_end_gone;
    lane.pending.assign(buffer, static_cast<std::size_t>(n));
  }
}

class NullModem {
 public:
  NullModem(fs::path folder, pid_t parent)
      : folder_(std::move(folder)), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (epoll_.get() < 0)
      fail("epoll_create1");
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    if (::sigprocmask(SIG_BLOCK, &signals, nullptr) != 0)
      fail("sigprocmask");
    // No cable outlives the run that made it, however that run ends.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
      fail("prctl");
    if (::getppid() != parent)
      throw std::runtime_error("the program that started this one has ended");
    signals_ = Fd(::signalfd(-1, &signals, SFD_CLOEXEC));
    if (signals_.get() < 0)
      fail("signalfd");
    control_ = make_pty();
    watch(signals_.get(), EPOLLIN);
    watch(control_.master.get(), EPOLLIN | EPOLLET);
    point(folder_ / "control", control_.slave);
  }
  ~NullModem() {
    std::error_code ignored;
    for (const char* name : {"near", "far", "control"})
      fs::remove(folder_ / name, ignored);
  }
  NullModem(const NullModem&) = delete;
  NullModem& operator=(const NullModem&) = delete;

  void serve() {
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
      epoll_event events[8];
      const int n = ::epoll_wait(epoll_.get(), events, 8, -1);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        fail("epoll_wait");
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == signals_.get())
          return;
        if (fd == control_.master.get())
          answer_control();
        else
          pump_cable();
      }
    }
  }

 private:
  struct Cable {
    Pty near;
    Pty far;
    Lane to_far;
    Lane to_near;
  };

  void watch(int fd, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) != 0)
      fail("epoll_ctl");
  }

  void fresh_cable() {
    Cable cable{make_pty(), make_pty(), {}, {}};
    watch(cable.near.master.get(), EPOLLIN | EPOLLOUT | EPOLLET);
    watch(cable.far.master.get(), EPOLLIN | EPOLLOUT | EPOLLET);
    point(folder_ / "near", cable.near.slave);
    point(folder_ / "far", cable.far.slave);
    cable_ = std::move(cable);  // the old masters close here, after the links have moved on
  }

  // The far end has gone: the near end hangs up, and no link leads to either any more.
  void drop_cable() {
    std::error_code ignored;
    fs::remove(folder_ / "near", ignored);
    fs::remove(folder_ / "far", ignored);
    cable_.reset();
  }

  void pump_cable() {
    if (!cable_)
      return;
    const int near = cable_->near.master.get();
    const int far = cable_->far.master.get();
    // What the near end's slave closing leaves behind does not matter: only the far end's
    // going away drops the cable.
    (void)pump(near, far, cable_->to_far);
    if (pump(far, near, cable_->to_near) == Flow::far_end_gone)
      drop_cable();
  }

  void answer_control() {
    char buffer[256];
    for (;;) {
      const ssize_t n = ::read(control_.master.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return;  // EAGAIN, or the test has closed its end (EIO) until it opens it again
      for (ssize_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        if (c != '\r' && c != '\n') {
          request_ += c;
          continue;
        }
        if (request_.empty())
          continue;
        const std::string request = std::exchange(request_, {});
        if (request == "cable") {
          fresh_cable();
          reply("ready\r\n");
        } else {
          reply("error\r\n");
        }
      }
    }
  }

  void reply(const std::string& text) {
    // A few bytes into an empty pseudo-terminal: they always fit.
    if (::write(control_.master.get(), text.data(), text.size()) !=
        static_cast<ssize_t>(text.size()))
      fail("write control");
  }

  fs::path folder_;
  Fd epoll_;
  Fd signals_;
  Pty control_;
  std::optional<Cable> cable_;
  std::string request_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  try {
    NullModem modem{fs::path(argv[1]), ::getppid()};
    modem.serve();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  return 0;
}
