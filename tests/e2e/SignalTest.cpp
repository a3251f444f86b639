// SIGINT and SIGTERM end both programs cleanly while a port is open: the main window closes the
// ordinary way, so FormDestroy stops the port. A clean end shows as an exit status (0 for the
// desktop program, 128 + the signal for the report, which then has no table to give); a program
// the signal killed would show as killed instead.
#include "ChildProcess.h"
#include "PortMap.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The master side of a pseudo-terminal linked in as COM1: the test sees what the program sends.
class PseudoTerminal {
 public:
  PseudoTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    slave_ = ptsname(master_);
    // Kept open so the terminal's slave side exists between the program's opens.
    keep_ = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  ~PseudoTerminal() {
    if (keep_ >= 0) {
      close(keep_);
    }
    if (master_ >= 0) {
      close(master_);
    }
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& slave() const { return slave_; }

  // Reads until `text` has come from the program, or `timeout` passes.
  bool wait_for(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (received_.find(text) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        return false;
      }
      pollfd entry{master_, POLLIN, 0};
      if (poll(&entry, 1, static_cast<int>(left)) > 0) {
        char chunk[256];
        const ssize_t got = read(master_, chunk, sizeof chunk);
        if (got > 0) {
          received_.append(chunk, static_cast<std::size_t>(got));
        }
      }
    }
    return true;
  }

 private:
  int master_;
  int keep_ = -1;
  std::string slave_;
  std::string received_;
};

struct SignalCase {
  std::string name;
  std::string program;
  int signal;
  int clean_status;
};

class ProgramSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ProgramSignal, WhileAPortIsOpenEndsTheProgramCleanly) {
  const SignalCase& c = GetParam();
  PseudoTerminal terminal;
  PortMap map({"COM1"});
  ASSERT_EQ(symlink(terminal.slave().c_str(), map.link("COM1").c_str()), 0);

  ChildProcess program(c.program, {},
                       {{"QUORVANT_PORTS", map.folder()}, {"QT_QPA_PLATFORM", "offscreen"}});
  // "ATI3" arrives 300 ms after COM1 opened: from then until the scan moves on, COM1 is open.
  ASSERT_TRUE(terminal.wait_for("ATI3\r", 30s));
  program.signal(c.signal);

  std::string output;
  const auto status = program.finish(30s, &output);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(*status, c.clean_status);
  EXPECT_EQ(output, "");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramSignal,
    ::testing::Values(SignalCase{"DesktopSigint", QUORVANT_DESKTOP, SIGINT, 0},
                      SignalCase{"DesktopSigterm", QUORVANT_DESKTOP, SIGTERM, 0},
                      SignalCase{"ReportSigint", QUORVANT_REPORT, SIGINT, 128 + SIGINT},
                      SignalCase{"ReportSigterm", QUORVANT_REPORT, SIGTERM, 128 + SIGTERM}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

}  // namespace
