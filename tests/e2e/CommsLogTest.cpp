// --comms-log FILE: both programs hand the name to the window's serial port component before
// the first port is opened, and the component's own log shows what it did. Each open of a port
// creates the file anew (the component's rule), so after a full scan it holds the attempt on
// COM8, the last port probed; a port that does not open logs nothing.
#include "common/child_process.h"
#include "common/lines.h"
#include "common/port_map.h"
#include "common/whole_file.h"
#include "PtyModem.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using quorvant::test::PortMap;

using namespace std::chrono_literals;

constexpr auto ScanTimeout = 60s;

// The log's lines, split at CR LF.
std::vector<std::string> LogLines(const std::string& path) {
  return quorvant::test::split_lines(quorvant::test::read_whole_file(path));
}

long Count(const std::vector<std::string>& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

// What the log of one port's open, probe and stop holds, whatever the order in which the two
// workers' lines fall between the owner's.
void ExpectOneSession(const std::vector<std::string>& lines, bool read_something) {
  // One stop: the file holds one session only.
  for (const char* line : {"Stopping the Comm", "Closing Read Thread ", "Closing Write Thread",
                           "Read thread shutting down", "Write thread shutting down"}) {
    EXPECT_EQ(Count(lines, line), 1) << "\"" << line << "\" once in the log";
  }
  // One line per command written.
  EXPECT_GE(Count(lines, "Writing to comm port"), 1);
  if (read_something) {
    EXPECT_GE(Count(lines, "Got something from Comm port!!!"), 1);
  }
  // The owner's own lines, in its order.
  const auto at = [&](const char* line) { return std::find(lines.begin(), lines.end(), line); };
  EXPECT_LT(at("Writing to comm port"), at("Stopping the Comm"));
  EXPECT_LT(at("Stopping the Comm"), at("Closing Read Thread "));
  EXPECT_LT(at("Closing Read Thread "), at("Closing Write Thread"));
}

struct ReportLogCase {
  std::string name;
  bool modem_on_com8;  // COM1 always answers; every other name points nowhere
};

class ReportCommsLog : public ::testing::TestWithParam<ReportLogCase> {};

TEST_P(ReportCommsLog, ComponentLogsIntoTheFileFromTheFirstOpenOn) {
  PortMap map;
  PtyModem com1("FIRST-MODEM 1.0");
  map.link("COM1", com1.device());
  std::unique_ptr<PtyModem> com8;
  if (GetParam().modem_on_com8) {
    com8 = std::make_unique<PtyModem>("LAST-MODEM 2.0");
    map.link("COM8", com8->device());
  }
  const std::string log = map.folder() + "/comms.log";
  ChildProcess report(QUORVANT_REPORT, {"--comms-log", log}, {{"QUORVANT_PORTS", map.folder()}});

  // "ATI3" reaches COM1 300 ms after it opened: its start has created the log by then.
  ASSERT_TRUE(com1.wait_for("ATI3\r", 30s));
  EXPECT_TRUE(std::filesystem::exists(log)) << "the name was set before the first port opened";

  std::string output;
  const auto status = report.finish(ScanTimeout, &output);
  ASSERT_TRUE(status.has_value()) << "quorvant-report did not finish within the watchdog";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(output.substr(0, output.find('\n')), "COM1\tFIRST-MODEM 1.0\tOK")
      << "the probe is the same with a log";
  ASSERT_TRUE(std::filesystem::exists(log));
  const std::vector<std::string> lines = LogLines(log);
  if (GetParam().modem_on_com8) {
    EXPECT_NE(output.find("COM8\tLAST-MODEM 2.0\tOK\n"), std::string::npos) << output;
    ExpectOneSession(lines, true);
  } else {
    EXPECT_NE(output.find("COM8\tNO Response\tNO Response\n"), std::string::npos) << output;
    EXPECT_TRUE(lines.empty()) << "COM8's start created the file anew and did not open: "
                               << lines.front();
  }
}

INSTANTIATE_TEST_SUITE_P(LastPort, ReportCommsLog,
                         ::testing::Values(ReportLogCase{"LastPortAnswers", true},
                                           ReportLogCase{"LastPortDoesNotOpen", false}),
                         [](const ::testing::TestParamInfo<ReportLogCase>& param_info) {
                           return param_info.param.name;
                         });

// The desktop program's log: COM1 is open when the program is asked to end, and the stop that
// closing the window makes is written out with the rest of COM1's session.
TEST(DesktopCommsLog, HoldsTheOpenPortsSessionWhenTheWindowCloses) {
  PortMap map;
  PtyModem com1("DESKTOP-MODEM 1.0");
  map.link("COM1", com1.device());
  const std::string log = map.folder() + "/comms.log";
  ChildProcess program(QUORVANT_DESKTOP, {"--comms-log", log},
                       {{"QUORVANT_PORTS", map.folder()}, {"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_TRUE(com1.wait_for("ATI3\r", 30s));
  program.signal(SIGTERM);
  const auto status = program.finish(30s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(*status, 0);
  ExpectOneSession(LogLines(log), false);
}

}  // namespace
