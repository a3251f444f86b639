// Every program as a Linux program: --help prints the usage on standard output and exits 0,
// --version prints one line "<program> <version>" and exits 0, and bad usage prints the reason
// and the usage on standard error and exits 2. The desktop program without a display says so
// in one line and exits 1.
#include "common/child_process.h"
#include "common/port_map.h"
#include "common/whole_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace {

using quorvant::test::PortMap;

using namespace std::chrono_literals;

struct Program {
  std::string name;  // as it calls itself
  std::string path;
};

const Program Programs[] = {{"quorvant", QUORVANT_DESKTOP},
                            {"quorvant-report", QUORVANT_REPORT},
                            {"comports", COMPORTS},
                            {"modemsim", MODEMSIM}};

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment = {}) {
  // A private map, in case a program did start its work: it then opens nothing of this machine.
  PortMap map;
  std::map<std::string, std::string> env = environment;
  env.emplace("QUORVANT_PORTS", map.folder());
  const std::string error_file = map.folder() + "/stderr";
  ChildProcess child(path, arguments, env, error_file);
  Outcome outcome{};
  const auto status = child.finish(30s, &outcome.out);
  EXPECT_TRUE(status.has_value()) << path << " did not end";
  outcome.status = status.value_or(-1000);
  outcome.err = quorvant::test::read_whole_file(error_file);
  return outcome;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

class ProgramOptions : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramOptions, HelpPrintsTheUsageOnStandardOutput) {
  const Outcome run = RunProgram(GetParam().path, {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(StartsWith(run.out, "Usage: " + GetParam().name + " ")) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST_P(ProgramOptions, VersionPrintsOneLineWithTheProjectVersion) {
  const Outcome run = RunProgram(GetParam().path, {"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, GetParam().name + " " PROJECT_VERSION "\n");
  EXPECT_EQ(run.err, "");
}

TEST_P(ProgramOptions, BadUsageGivesTheReasonAndTheUsageOnStandardErrorAndExitsTwo) {
  const Outcome run = RunProgram(GetParam().path, {"--no-such-option"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  // The reason first, on a line of its own naming the program and the argument, then the usage.
  const std::string reason = run.err.substr(0, run.err.find('\n'));
  EXPECT_TRUE(StartsWith(reason, GetParam().name + ": ")) << run.err;
  EXPECT_NE(reason.find("--no-such-option"), std::string::npos) << run.err;
  EXPECT_TRUE(StartsWith(run.err.substr(reason.size() + 1), "Usage: " + GetParam().name + " "))
      << run.err;
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramOptions, ::testing::ValuesIn(Programs),
                         [](const ::testing::TestParamInfo<Program>& param_info) {
                           std::string name = param_info.param.name;
                           std::erase(name, '-');
                           return name;
                         });

struct NoDisplayCase {
  std::string name;
  std::map<std::string, std::string> environment;
};

class DesktopWithoutDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(DesktopWithoutDisplay, SaysSoInOneLineSuggestsTheReportAndExitsOne) {
  const Outcome run = RunProgram(QUORVANT_DESKTOP, {}, GetParam().environment);
  EXPECT_EQ(run.status, 1) << "the GUI's own abort ends the process by a signal";
  EXPECT_EQ(run.out, "");
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  EXPECT_TRUE(StartsWith(run.err, "quorvant: no display")) << run.err;
  EXPECT_NE(run.err.find("quorvant-report"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Environments, DesktopWithoutDisplay,
    ::testing::Values(
        NoDisplayCase{"NothingNamed",
                      {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}},
        NoDisplayCase{"X11AskedForWithoutDisplay",
                      {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", "xcb"}}}),
    [](const ::testing::TestParamInfo<NoDisplayCase>& param_info) {
      return param_info.param.name;
    });

}  // namespace
