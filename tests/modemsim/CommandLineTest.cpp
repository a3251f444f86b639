// The command line: what it accepts, what it refuses, where the port map folder comes from.

#include "CommandLine.h"
#include "ProfileTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using modemsim::ParseCommandLine;

// A command line that must be refused. `says` is looked for as a part of the error text, so a row
// pins only the telling words and the rest of the message may change.
struct Refused {
  std::vector<std::string> arguments;
  const char* says;
};

class RefusedCommandLines : public ::testing::TestWithParam<Refused> {};

// A usable environment folder and home are always passed, so a refusal can only come from the
// row's own arguments. That is also why `--ports=` is a real case: an empty option is an error and
// does not fall back to the environment's folder.
TEST_P(RefusedCommandLines, SayWhy) {
  const auto result = ParseCommandLine(GetParam().arguments, "/tmp/map", "/home/u");
  EXPECT_FALSE(result.command_line.has_value());
  EXPECT_NE(result.error.find(GetParam().says), std::string::npos) << result.error;
}

// COM0 and COM257 lie just outside the range, while COM010 is refused for its leading zero
// although its number would fit. A trailing comma leaves an empty last profile name, reported as
// ''. `--count 4` already covers COM1 to COM4, so a separate COM3 collides with it. Port names are
// compared without regard to case, which makes com1 a second COM1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCommandLines,
    ::testing::Values(Refused{{}, "no ports"}, Refused{{"COM0=rockwell"}, "COM1 to COM256"},
                      Refused{{"COM257=rockwell"}, "COM1 to COM256"},
                      Refused{{"COM010=rockwell"}, "COM1 to COM256"},
                      Refused{{"COM1000=rockwell"}, "COM1 to COM256"},
                      Refused{{"--count", "0", "rockwell"}, "from 1 to 256"},
                      Refused{{"--count", "257", "rockwell"}, "from 1 to 256"},
                      Refused{{"--count", "x", "rockwell"}, "from 1 to 256"},
                      Refused{{"--count", "4"}, "--count needs"},
                      Refused{{"--count", "4", "rockwell,nosuch"}, "unknown profile 'nosuch'"},
                      Refused{{"--count", "4", "rockwell,"}, "unknown profile ''"},
                      Refused{{"--count", "2", "hcf", "--count", "2", "hcf"}, "given twice"},
                      Refused{{"--count", "4", "hcf", "COM3=rockwell"}, "COM3 is given twice"},
                      Refused{{"COM1=nosuch"}, "unknown profile 'nosuch'"},
                      Refused{{"COM1=rockwell", "com1=hcf"}, "COM1 is given twice"},
                      Refused{{"rockwell"}, "not COMn=PROFILE"}, Refused{{"--ports"}, "folder"},
                      Refused{{"--ports=", "COM1=hcf"}, "folder"},
                      Refused{{"-x", "COM1=hcf"}, "unknown option -x"}));

// Assignments keep the order of the arguments, not of the port numbers: COM3 stays ahead of COM1.
// The option between them does not disturb that order.
TEST(CommandLine, ReadsPortsInOrderAndNamesThemInUpperCase) {
  const auto result =
      ParseCommandLine({"com3=hcf", "--replace", "COM1=rockwell"}, nullptr, "/home/u");
  ASSERT_TRUE(result.command_line.has_value()) << result.error;
  const auto& line = *result.command_line;
  ASSERT_EQ(line.assignments.size(), 2u);
  EXPECT_EQ(line.assignments[0].com_name, "COM3");
  EXPECT_EQ(line.assignments[0].profile->name, "hcf");
  EXPECT_EQ(line.assignments[1].com_name, "COM1");
  EXPECT_TRUE(line.replace);
}

// With two profiles the names alternate: ports 1, 3 and 5 get the first, ports 2 and 4 the second.
// Ports named one by one come first in the result even when they follow `--count` on the line.
TEST(CommandLine, CountServesTheFirstPortsWithTheProfilesInTurn) {
  const auto result =
      ParseCommandLine({"--count", "5", "rockwell,silent", "COM256=hcf"}, nullptr, "/home/u");
  ASSERT_TRUE(result.command_line.has_value()) << result.error;
  std::vector<std::string> served;
  for (const auto& assignment : result.command_line->assignments) {
    served.push_back(assignment.com_name + "=" + std::string(assignment.profile->name));
  }
  EXPECT_EQ(served, (std::vector<std::string>{"COM256=hcf", "COM1=rockwell", "COM2=silent",
                                              "COM3=rockwell", "COM4=silent", "COM5=rockwell"}));
}

// `environment` and `home` go straight to the parser as arguments, so no case depends on the
// variables of the test's own process; nullptr plays an unset variable.
struct FolderCase {
  std::vector<std::string> arguments;
  const char* environment;
  const char* home;
  const char* folder;
};

class PortMapFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(PortMapFolder, ComesFromTheOptionTheEnvironmentOrHome) {
  const FolderCase& c = GetParam();
  std::vector<std::string> arguments = c.arguments;
  // A line without ports is refused with "no ports", so each case gets one. It goes last because a
  // bare `--ports` takes the word after it as the folder.
  arguments.push_back("COM1=rockwell");
  const auto result = ParseCommandLine(arguments, c.environment, c.home);
  ASSERT_TRUE(result.command_line.has_value()) << result.error;
  EXPECT_EQ(result.command_line->ports, c.folder);
}

// The option wins over the environment, and the environment over home. An empty environment value
// counts as unset and leads to the folder under home.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortMapFolder,
    ::testing::Values(FolderCase{{"--ports", "/a"}, "/env", "/home/u", "/a"},
                      FolderCase{{"--ports=/b"}, "/env", "/home/u", "/b"},
                      FolderCase{{}, "/env", "/home/u", "/env"},
                      FolderCase{{}, "", "/home/u", "/home/u/.config/quorvant/ports"},
                      FolderCase{{}, nullptr, "/home/u", "/home/u/.config/quorvant/ports"}));

// With neither variable nor option there is nowhere to put the links, so serving is an error;
// `--list` serves no port and must still be accepted.
TEST(CommandLine, NeedsSomeFolderToServePorts) {
  const auto result = ParseCommandLine({"COM1=rockwell"}, nullptr, nullptr);
  EXPECT_FALSE(result.command_line.has_value());
  EXPECT_TRUE(ParseCommandLine({"--list"}, nullptr, nullptr).command_line.has_value());
}

TEST(CommandLine, TheProfileListHasOneLinePerProfile) {
  const std::string text = modemsim::ProfileListText();
  // Counting newlines equals counting lines only if the last line ends in one too. The cast gives
  // both sides a signed type, as std::count returns a signed difference.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
            static_cast<long>(modemsim::AllProfiles().size()));
  EXPECT_TRUE(text.starts_with("rockwell  "));
}

}  // namespace
