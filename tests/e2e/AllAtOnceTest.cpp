// quorvant-report --all-at-once against the virtual modems: every port probed by a probe of its
// own at the same time gives the rows the window's scan (one port after another) gives, byte for
// byte, for every modemsim profile; and the options that choose the ports say what is wrong with
// a bad list. Each scan meets a freshly started modemsim, so a device that goes away in one scan
// (hangup) is there for the next.
#include "common/child_process.h"
#include "common/modemsim_process.h"
#include "common/port_map.h"
#include "common/whole_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quorvant::test::PortMap;

using namespace std::chrono_literals;

// The window's scan of eight answering ports takes about 18 s; this is the watchdog of one run.
constexpr auto ScanTimeout = 60s;

struct ProgramRun {
  std::optional<int> status;
  std::string output;
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const PortMap& map) {
  ChildProcess child(program, arguments, {{"QUORVANT_PORTS", map.folder()}});
  ProgramRun run;
  run.status = child.finish(ScanTimeout, &run.output);
  return run;
}

// Every profile modemsim has, as its --list names them.
std::vector<std::string> AllProfiles() {
  const PortMap map;
  const ProgramRun listed = RunProgram(MODEMSIM, {"--list"}, map);
  std::vector<std::string> names;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    names.push_back(line.substr(0, line.find(' ')));
  }
  return names;
}

// The rows of one scan of COM1 to COM8 with `modems` on a fresh modemsim.
ProgramRun Scan(const std::map<std::string, std::string>& modems,
                const std::vector<std::string>& arguments) {
  std::set<std::string> linked;
  for (const auto& [com, profile] : modems) {
    linked.insert(com);
  }
  PortMap map(linked);
  const ModemSim sim(MODEMSIM, map.folder(), modems);
  return RunProgram(QUORVANT_REPORT, arguments, map);
}

// The profiles fall into groups of seven, one port each on COM1 to COM7, with COM8 left without a
// device: a group's scans take 16 s one port after another and 2.3 s all at once.
constexpr std::size_t GroupSize = 7;
constexpr std::size_t Groups = 3;

class AllAtOnceRows : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AllAtOnceRows, EqualTheWindowsRowsByteForByteOnEveryProfile) {
  const std::vector<std::string> profiles = AllProfiles();
  ASSERT_GE(profiles.size(), 15u) << "modemsim --list shows too few profiles";
  ASSERT_LE(profiles.size(), GroupSize * Groups) << "more profiles than groups: add a group";
  const std::size_t first = GetParam() * GroupSize;
  if (first >= profiles.size()) {
    GTEST_SKIP() << "no profiles left for this group";
  }
  std::map<std::string, std::string> modems;
  for (std::size_t i = first; i < profiles.size() && i < first + GroupSize; ++i) {
    modems["COM" + std::to_string(i - first + 1)] = profiles[i];
  }

  const ProgramRun window = Scan(modems, {});
  const ProgramRun all_at_once = Scan(modems, {"--all-at-once"});
  ASSERT_TRUE(window.status.has_value());
  ASSERT_TRUE(all_at_once.status.has_value());
  EXPECT_EQ(*window.status, 0);
  EXPECT_EQ(*all_at_once.status, 0);
  EXPECT_EQ(all_at_once.output, window.output);
  // Not two empty tables: the port without a device shows so, in its place.
  EXPECT_NE(window.output.find("COM8\tNO Response\tNO Response\n"), std::string::npos)
      << window.output;
  std::ostringstream shown;
  for (const auto& [com, profile] : modems) {
    shown << com << "=" << profile << " ";
  }
  RecordProperty("modems", shown.str());
}

INSTANTIATE_TEST_SUITE_P(Profiles, AllAtOnceRows, ::testing::Range<std::size_t>(0, Groups));

TEST(AllAtOnce, ListsTheRowsInTheOrderOfThePortList) {
  // Ports the window never probes, and one it does, in a list of the user's order.
  const std::map<std::string, std::string> modems = {
      {"COM200", "rockwell"}, {"COM9", "hcf"}, {"COM3", "wavecom"}};
  const ProgramRun run = Scan(modems, {"--ports", "COM200,COM9-COM10,COM3", "--all-at-once"});
  ASSERT_TRUE(run.status.has_value());
  EXPECT_EQ(*run.status, 0);
  EXPECT_EQ(run.output,
            "COM200\tV3.000-V90_2M_DLS\tERROR\n"
            "COM9\t2.1.2.127\tERROR\n"
            "COM10\tNO Response\tNO Response\n"
            "COM3\t440_09gm.Q2406A 1266500 020503 17:06\tERROR\n");
  // One after another, and two at a time, the same rows.
  const ProgramRun sequential = Scan(modems, {"--ports", "COM200,COM9-COM10,COM3"});
  EXPECT_EQ(sequential.output, run.output);
  const ProgramRun two_at_once =
      Scan(modems, {"--ports", "COM200,COM9-COM10,COM3", "--all-at-once", "--max-at-once", "2"});
  EXPECT_EQ(two_at_once.output, run.output);
}

struct BadOptions {
  std::vector<std::string> arguments;
  std::string says;
};

class AllAtOnceOptions : public ::testing::TestWithParam<BadOptions> {};

TEST_P(AllAtOnceOptions, AreRefusedWithTheReasonAndExitTwo) {
  const PortMap map;
  const std::string error_file = map.file("stderr");
  ChildProcess report(QUORVANT_REPORT, GetParam().arguments, {{"QUORVANT_PORTS", map.folder()}},
                      error_file);
  std::string output;
  const auto status = report.finish(30s, &output);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 2);
  EXPECT_EQ(output, "");
  const std::string error = quorvant::test::read_whole_file(error_file);
  EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AllAtOnceOptions,
    ::testing::Values(
        BadOptions{{"--ports"}, "--ports needs a value"},
        BadOptions{{"--ports", "COM1-COM300"}, "--ports: 'COM1-COM300' is not a COM name"},
        BadOptions{{"--ports", "COM2,COM2"}, "COM2 is listed twice"},
        BadOptions{{"--ports", "COM1", "--ports", "COM2"}, "--ports is given twice"},
        BadOptions{{"--max-at-once", "4"}, "--max-at-once needs --all-at-once"},
        BadOptions{{"--all-at-once", "--max-at-once", "0"}, "a count of 1 or more"},
        BadOptions{{"--all-at-once", "--max-at-once", "many"}, "a count of 1 or more"},
        BadOptions{{"--all-at-once", "--screenshot", "x.png"}, "--screenshot and --layout"},
        BadOptions{{"--ports", "COM9", "--layout", "x.txt"}, "--screenshot and --layout"},
        BadOptions{{"--all-at-once", "--comms-log", "x.log"},
                   "--comms-log cannot go with --all-at-once"}));

}  // namespace
