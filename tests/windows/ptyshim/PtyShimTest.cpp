// The modem-line shim the Wine serial test preloads into Wine. Linked into this program, its ioctl
// comes before the C library's for every caller, as it does in Wine under LD_PRELOAD; the kernel's
// own answer, for comparison, is the system call made directly (syscall(SYS_ioctl, ...)), which
// no library stands in front of.
#include "common/pty_pair.h"
#include "common/wait_until.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using quorvant::test::PtyPair;

constexpr int Inputs = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;
constexpr int Outputs = TIOCM_DTR | TIOCM_RTS;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) { EXPECT_GE(fd_, 0) << std::strerror(errno); }
  explicit Descriptor(const std::string& path)
      : Descriptor(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

int Lines(int fd) {
  int bits = -1;
  EXPECT_EQ(::ioctl(fd, TIOCMGET, &bits), 0) << std::strerror(errno);
  return bits;
}

void Change(int fd, unsigned long request, int bits) {
  EXPECT_EQ(::ioctl(fd, request, &bits), 0) << std::strerror(errno);
}

// What one call gave: its result, errno when it failed, and the bytes it left in its argument.
struct Outcome {
  int result;
  int error;
  std::array<unsigned char, sizeof(serial_icounter_struct)> argument;

  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << "result " << outcome.result << ", errno " << outcome.error;
}

// The argument starts as the same bytes for both calls, so that what either writes shows.
template <typename Call>
Outcome Run(Call call) {
  Outcome outcome{};
  outcome.argument.fill(0x5a);
  errno = 0;
  outcome.result = call(outcome.argument.data());
  outcome.error = outcome.result < 0 ? errno : 0;
  return outcome;
}

Outcome ThroughTheShim(int fd, unsigned long request) {
  return Run([&](void* argument) { return ::ioctl(fd, request, argument); });
}

Outcome FromTheKernel(int fd, unsigned long request) {
  return Run([&](void* argument) {
    return static_cast<int>(::syscall(SYS_ioctl, fd, request, argument));
  });
}

// Runs first in its own process (each case is its own CTest test): no descriptor of this process
// has changed a line yet.
TEST(PtyShimModemLines, SlaveStartsWithEveryLineRaised) {
  PtyPair pty;
  Descriptor slave(pty.slave_path());
  EXPECT_EQ(Lines(slave.fd()), Inputs | Outputs);
}

struct LineCase {
  const char* name;
  std::vector<std::pair<unsigned long, int>> requests;  // applied in order, from every line raised
  int lines;                                            // what TIOCMGET gives afterwards
};

void PrintTo(const LineCase& line_case, std::ostream* out) {
  *out << line_case.name;
}

class PtyShimLineRequests : public ::testing::TestWithParam<LineCase> {};

TEST_P(PtyShimLineRequests, TiocmgetGivesTheOutputsAsLastSetAndTheInputsRaised) {
  PtyPair pty;
  Descriptor slave(pty.slave_path());
  Change(slave.fd(), TIOCMSET, Outputs);
  for (const auto& [request, bits] : GetParam().requests) {
    Change(slave.fd(), request, bits);
  }
  EXPECT_EQ(Lines(slave.fd()), GetParam().lines);
}

const LineCase LineCases[] = {
    {"ClearDtr", {{TIOCMBIC, TIOCM_DTR}}, Inputs | TIOCM_RTS},
    {"ClearRts", {{TIOCMBIC, TIOCM_RTS}}, Inputs | TIOCM_DTR},
    {"ClearBothThenSetRts", {{TIOCMBIC, Outputs}, {TIOCMBIS, TIOCM_RTS}}, Inputs | TIOCM_RTS},
    {"SetNothing", {{TIOCMSET, 0}}, Inputs},
    {"SetDtrOnly", {{TIOCMSET, TIOCM_DTR}}, Inputs | TIOCM_DTR},
    {"SetAfterClear", {{TIOCMSET, 0}, {TIOCMSET, Outputs}}, Inputs | Outputs},
    // The input lines belong to the far end: no request lowers them, and none raises an output
    // that it does not name.
    {"ClearInputs", {{TIOCMBIC, Inputs}}, Inputs | Outputs},
    {"SetInputsOnly", {{TIOCMSET, Inputs}}, Inputs},
    {"RaiseInputsOnly", {{TIOCMSET, 0}, {TIOCMBIS, Inputs}}, Inputs},
};

INSTANTIATE_TEST_SUITE_P(Requests, PtyShimLineRequests, ::testing::ValuesIn(LineCases),
                         [](const ::testing::TestParamInfo<LineCase>& param_info) {
                           return param_info.param.name;
                         });

TEST(PtyShimModemLines, LinesBelongToTheDeviceNotTheDescriptor) {
  PtyPair first;
  PtyPair second;
  Descriptor slave(first.slave_path());
  Descriptor again(first.slave_path());
  Descriptor other(second.slave_path());
  Change(other.fd(), TIOCMSET, Outputs);
  Change(slave.fd(), TIOCMSET, Outputs);
  Change(slave.fd(), TIOCMBIC, TIOCM_DTR);
  EXPECT_EQ(Lines(again.fd()), Inputs | TIOCM_RTS) << "another open of the same slave";
  EXPECT_EQ(Lines(other.fd()), Inputs | Outputs) << "another slave";
}

TEST(PtyShimModemLines, ErrorCountersAreZero) {
  PtyPair pty;
  Descriptor slave(pty.slave_path());
  serial_icounter_struct counters;
  std::memset(&counters, 0xff, sizeof counters);
  ASSERT_EQ(::ioctl(slave.fd(), TIOCGICOUNT, &counters), 0) << std::strerror(errno);
  const serial_icounter_struct zero{};
  EXPECT_EQ(std::memcmp(&counters, &zero, sizeof counters), 0);
}

// Two threads change one line each of the same device, each checking its own line after every
// change: a change that overwrote the other's with a stale value would show.
TEST(PtyShimModemLines, ChangesFromSeveralThreadsAreNotLost) {
  PtyPair pty;
  Descriptor slave(pty.slave_path());
  Change(slave.fd(), TIOCMSET, Outputs);
  std::atomic<int> wrong{0};
  auto toggle = [&](int line) {
    for (int i = 0; i < 2000; ++i) {
      const bool raise = i % 2 == 1;
      int bits = line;
      if (::ioctl(slave.fd(), raise ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
        ++wrong;
      }
      int now = 0;
      if (::ioctl(slave.fd(), TIOCMGET, &now) != 0 || ((now & line) != 0) != raise) {
        ++wrong;
      }
    }
  };
  std::thread dtr(toggle, TIOCM_DTR);
  std::thread rts(toggle, TIOCM_RTS);
  dtr.join();
  rts.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Lines(slave.fd()), Inputs | Outputs);
}

// Requests the shim does not stand in for reach the kernel as they came, on a slave too: the
// bytes waiting, the window size set, and the serial settings a pseudo-terminal refuses.
TEST(PtyShimPassThrough, OtherRequestsOnASlaveGetTheKernelsAnswer) {
  PtyPair pty(PtyPair::Line::raw);
  Descriptor slave(pty.slave_path());
  ASSERT_TRUE(pty.send("hello"));
  // The line discipline hands bytes over a moment after the master's write.
  ASSERT_TRUE(quorvant::test::wait_until([&] {
    int waiting = 0;
    return ::syscall(SYS_ioctl, slave.fd(), FIONREAD, &waiting) == 0 && waiting == 5;
  }));
  const winsize size{31, 97, 0, 0};
  ASSERT_EQ(::ioctl(slave.fd(), TIOCSWINSZ, &size), 0) << std::strerror(errno);
  for (const unsigned long request : {FIONREAD, TIOCGWINSZ, TIOCGSERIAL, TIOCOUTQ}) {
    const Outcome kernel = FromTheKernel(slave.fd(), request);
    EXPECT_EQ(ThroughTheShim(slave.fd(), request), kernel) << "request 0x" << std::hex << request;
  }
  winsize got{};
  ASSERT_EQ(::ioctl(slave.fd(), TIOCGWINSZ, &got), 0);
  EXPECT_EQ(got.ws_row, 31);
  EXPECT_EQ(got.ws_col, 97);
  int waiting = 0;
  ASSERT_EQ(::ioctl(slave.fd(), FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 5);
}

// Every descriptor that is not a pseudo-terminal slave gets the kernel's answer to the requests
// the shim stands in for on a slave (which is, for all of these, that they are not terminals
// with modem lines).
TEST(PtyShimPassThrough, ModemRequestsOnOtherDescriptorsGetTheKernelsAnswer) {
  PtyPair pty;
  std::array<int, 2> pipe_ends{-1, -1};
  ASSERT_EQ(::pipe2(pipe_ends.data(), O_CLOEXEC), 0);
  Descriptor pipe_read(pipe_ends[0]);
  Descriptor pipe_write(pipe_ends[1]);
  Descriptor null("/dev/null");
  Descriptor file(::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  const std::vector<std::pair<const char*, int>> descriptors = {
      {"pseudo-terminal master", pty.master()},
      {"/dev/null", null.fd()},
      {"pipe", pipe_read.fd()},
      {"regular file", file.fd()},
  };
  for (const auto& [name, fd] : descriptors) {
    for (const unsigned long request : {TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC, TIOCGICOUNT}) {
      const Outcome kernel = FromTheKernel(fd, request);
      EXPECT_NE(kernel.result, 0) << name << ": the kernel took request 0x" << std::hex << request;
      EXPECT_EQ(ThroughTheShim(fd, request), kernel)
          << name << ", request 0x" << std::hex << request;
    }
  }
}

// On a slave the shim's answer is its own, where the kernel refuses: the cases above are not
// passing only because the shim is missing.
TEST(PtyShimPassThrough, TheKernelRefusesWhatTheShimAnswersOnASlave) {
  PtyPair pty;
  Descriptor slave(pty.slave_path());
  for (const unsigned long request : {TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC, TIOCGICOUNT}) {
    EXPECT_EQ(FromTheKernel(slave.fd(), request).error, ENOTTY)
        << "request 0x" << std::hex << request;
    EXPECT_EQ(ThroughTheShim(slave.fd(), request).result, 0) << "request 0x" << std::hex << request;
  }
}

}  // namespace
