// SIGINT and SIGTERM end both programs cleanly while a port is open: the main window closes the
// ordinary way, so FormDestroy stops the port. A clean end shows as an exit status (0 for the
// desktop program, 128 + the signal for the report, which then has no table to give); a program
// the signal killed would show as killed instead.
#include "common/child_process.h"
#include "common/port_map.h"
#include "PtyModem.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using quorvant::test::PortMap;

using namespace std::chrono_literals;

struct SignalCase {
  std::string name;
  std::string program;
  int signal;
  int clean_status;
};

class ProgramSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ProgramSignal, WhileAPortIsOpenEndsTheProgramCleanly) {
  const SignalCase& c = GetParam();
  PtyModem modem("SIGNAL-MODEM 1.0");
  PortMap map;
  map.link("COM1", modem.device());

  ChildProcess program(c.program, {},
                       {{"QUORVANT_PORTS", map.folder()}, {"QT_QPA_PLATFORM", "offscreen"}});
  // "ATI3" arrives 300 ms after COM1 opened: from then until the scan moves on, COM1 is open.
  ASSERT_TRUE(modem.wait_for("ATI3\r", 30s));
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
    [](const ::testing::TestParamInfo<SignalCase>& param_info) { return param_info.param.name; });

}  // namespace
