// quorvant-report against the virtual modems: the whole program from the outside, as a script
// runs it. Each case starts modemsim on a private COM port map, runs one full scan and compares
// the eight lines exactly. The scans take several seconds each (2.2 s per port that opens), so
// every case is its own CTest test and they run in parallel.
#include "common/child_process.h"
#include "common/modemsim_process.h"
#include "common/lines.h"
#include "common/port_map.h"
#include "common/whole_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using quorvant::test::PortMap;

using namespace std::chrono_literals;

// A scan of eight answering ports takes about 18 s; this is the watchdog of one run.
constexpr auto ScanTimeout = 60s;

const std::string NoResponseRow = "\tNO Response\tNO Response";

struct ReportCase {
  std::string name;
  std::map<std::string, std::string> modems;  // COM name -> modemsim profile
  std::string held;                           // a COM name another program holds open
  std::vector<std::string> rows;              // rows 1 to 8 without their "COMk"
  // With QUORVANT_DEBUG_OUTPUT=-: the read workers' "Time to Exit" lines standard error holds
  // (one a port that opened). Otherwise standard error stays empty.
  std::optional<int> exits_shown = std::nullopt;
};

std::string Expected(const ReportCase& c) {
  std::string text;
  for (std::size_t k = 0; k < c.rows.size(); ++k) {
    text += "COM" + std::to_string(k + 1) + c.rows[k] + "\n";
  }
  return text;
}

std::vector<std::string> NoResponseExcept(const std::map<int, std::string>& rows) {
  std::vector<std::string> all(8, NoResponseRow);
  for (const auto& [k, row] : rows) {
    all[static_cast<std::size_t>(k - 1)] = row;
  }
  return all;
}

// Holds a device open the way other Linux serial programs do (an exclusive flock), for as long
// as it lives.
class HeldDevice {
 public:
  explicit HeldDevice(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ADD_FAILURE() << "cannot hold " << path;
    }
  }
  ~HeldDevice() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  HeldDevice(const HeldDevice&) = delete;
  HeldDevice& operator=(const HeldDevice&) = delete;

 private:
  int fd_;
};

struct ReportRun {
  std::optional<int> status;
  std::string output;
  std::string errors;  // standard error
};

ReportRun RunReport(const PortMap& map, const std::vector<std::string>& arguments = {},
                    std::map<std::string, std::string> environment = {}) {
  environment.emplace("QUORVANT_PORTS", map.folder());
  // In the sanitizer builds LeakSanitizer tells on standard error which suppressions it used at
  // exit: its words, not the program's.
  const char* leak_options = std::getenv("LSAN_OPTIONS");
  environment.emplace("LSAN_OPTIONS", std::string(leak_options != nullptr ? leak_options : "") +
                                          ":print_suppressions=0");
  const std::string error_file = map.folder() + "/report-stderr";
  ReportRun run;
  {
    ChildProcess report(QUORVANT_REPORT, arguments, environment, error_file);
    run.status = report.finish(ScanTimeout, &run.output);
  }
  run.errors = quorvant::test::read_whole_file(error_file);
  std::remove(error_file.c_str());
  return run;
}

class ReportScan : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportScan, PrintsTheEightRowsExactly) {
  const ReportCase& c = GetParam();
  std::set<std::string> linked;
  for (const auto& [com, profile] : c.modems) {
    linked.insert(com);
  }
  PortMap map(linked);
  ModemSim modems(MODEMSIM, map.folder(), c.modems);
  std::unique_ptr<HeldDevice> held;
  if (!c.held.empty()) {
    held = std::make_unique<HeldDevice>(modems.device(c.held));
  }

  // Empty is as good as unset, and overrides a QUORVANT_DEBUG_OUTPUT the test was run with.
  const std::map<std::string, std::string> environment = {
      {"QUORVANT_DEBUG_OUTPUT", c.exits_shown ? "-" : ""}};
  const ReportRun run = RunReport(map, {}, environment);

  ASSERT_TRUE(run.status.has_value()) << "quorvant-report did not finish within the watchdog";
  EXPECT_EQ(*run.status, 0);
  EXPECT_EQ(run.output, Expected(c));
  if (!c.exits_shown) {
    // The debug strings go nowhere unless asked for, as on Windows, and so do Qt's own.
    EXPECT_EQ(run.errors, "");
    return;
  }
  // Each string on a line of its own; Qt's own diagnostics may come between them.
  const std::vector<std::string> lines = quorvant::test::split_lines(run.errors, "\n");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Time to Exit"), *c.exits_shown) << run.errors;
  for (const std::string& line : lines) {
    EXPECT_TRUE(line == "Time to Exit" || line.find("Time to Exit") == std::string::npos)
        << "strings run together: " << line;
  }
}

// The rows follow from the modems' replies as the memo collects them: each block becomes memo
// lines of its own (echo "ATI3" + bare CR, then the framed answer, each line ended by CR LF),
// and the cells take memo lines 1 and 6. A modem that rejects ATH3 puts "ERROR" on line 6.
const ReportCase Cases[] = {
    {"SeveralProfiles",
     {{"COM1", "rockwell"},
      {"COM3", "hcf"},
      {"COM4", "wavecom"},
      {"COM5", "simcom"},
      {"COM6", "silent"}},
     "",
     NoResponseExcept({{1, "\tV3.000-V90_2M_DLS\tERROR"},
                       {3, "\t2.1.2.127\tERROR"},
                       {4, "\t440_09gm.Q2406A 1266500 020503 17:06\tERROR"},
                       // No ATI3 answer: "ERROR" on line 1; ATH3's "OK" lands on line 4, so
                       // line 6 does not exist.
                       {5, "\tERROR\t"},
                       {6, "\t\t"}}),
     5},
    {"NoPortAtAll", {}, "", NoResponseExcept({})},
    // The NUL ends the block's text: the bytes after it never reach the memo.
    {"ReplyWithNul", {{"COM2", "nul"}}, "", NoResponseExcept({{2, "\tNUL\t"}})},
    // Each reply arrives in two blocks, cut in its middle, and a line break follows each block:
    // line 1 holds the first half of the ATI3 answer. The second half ends less than 250 ms
    // before the echo of ATH3, so the two come as one block, and line 6 holds the first half
    // of ATH3's "ERROR".
    {"ReplySplitInTwoBlocks",
     {{"COM3", "split"}},
     "",
     NoResponseExcept({{3, "\tSPLIT-MODEM V1.0 (each reply pa\tER"}})},
    // Only echoes: the two echoes are lines 0 and 1.
    {"EchoingDevice", {{"COM4", "echo"}}, "", NoResponseExcept({{4, "\tATH3\\x0d\t"}})},
    // The held port does not open; the scan goes on to the next one.
    {"PortHeldByAnotherProgram",
     {{"COM1", "rockwell"}, {"COM2", "hcf"}},
     "COM2",
     NoResponseExcept({{1, "\tV3.000-V90_2M_DLS\tERROR"}})},
    // The device answers ATI3 and vanishes: ATH3 goes nowhere, and the next port is probed as
    // usual.
    {"DeviceHangsUpMidProbe",
     {{"COM2", "hangup"}, {"COM3", "rockwell"}},
     "",
     NoResponseExcept({{2, "\tHANGUP-MODEM V1.0\t"}, {3, "\tV3.000-V90_2M_DLS\tERROR"}})},
};

INSTANTIATE_TEST_SUITE_P(Profiles, ReportScan, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<ReportCase>& param_info) {
                           return param_info.param.name;
                         });

// A line of 120 characters: the cell shows at most its first 80. Where the memo wraps the line
// depends on the font the system has, so this case checks the cut rather than one wrap point
// (MainFormTest checks the cut exactly, on a line that does not wrap).
TEST(ReportLongReply, CellHoldsAtMostTheFirstEightyCharacters) {
  PortMap map({"COM1"});
  ModemSim modems(MODEMSIM, map.folder(), {{"COM1", "long"}});
  const ReportRun run = RunReport(map);
  ASSERT_TRUE(run.status.has_value());
  EXPECT_EQ(*run.status, 0);
  const std::string digits =
      "012345678901234567890123456789012345678901234567890123456789"
      "012345678901234567890123456789012345678901234567890123456789";
  const std::string first_row = run.output.substr(0, run.output.find('\n'));
  const std::string prefix = "COM1\t";
  ASSERT_EQ(first_row.rfind(prefix, 0), 0u) << first_row;
  const std::string cell =
      first_row.substr(prefix.size(), first_row.find('\t', prefix.size()) - prefix.size());
  EXPECT_LE(cell.size(), 80u);
  EXPECT_GT(cell.size(), 40u) << "the memo should hold a good part of the line on one line";
  EXPECT_EQ(digits.substr(0, cell.size()), cell);
}

TEST(ReportArguments, BadArgumentsGiveTheUsageLineAndExitTwo) {
  PortMap map;
  const std::vector<std::vector<std::string>> bad = {
      {"--screenshot"}, {"--bogus"},
      {"extra"},        {"--screenshot", "a.png", "more"},
      {"--layout"},     {"--layout", "a", "--layout", "b"}};
  for (const auto& arguments : bad) {
    const ReportRun run = RunReport(map, arguments);
    ASSERT_TRUE(run.status.has_value());
    EXPECT_EQ(*run.status, 2) << arguments[0];
    EXPECT_EQ(run.output, "") << "the usage line goes to standard error";
  }
}

// The report draws offscreen whatever its environment names: told to use a display server that
// is not there, it still runs its scan and prints the rows.
TEST(ReportDisplay, NeedsNoDisplayWhateverTheEnvironmentNames) {
  PortMap map;
  ChildProcess report(QUORVANT_REPORT, {},
                      {{"QUORVANT_PORTS", map.folder()},
                       {"QT_QPA_PLATFORM", "xcb"},
                       {"DISPLAY", ":99"},
                       {"WAYLAND_DISPLAY", ""}});
  ReportRun run;
  run.status = report.finish(ScanTimeout, &run.output);
  ASSERT_TRUE(run.status.has_value());
  EXPECT_EQ(*run.status, 0);
  EXPECT_EQ(run.output, Expected(ReportCase{"", {}, "", NoResponseExcept({})}));
}

}  // namespace
