// modemsim: virtual Hayes modems on pseudo-terminals, linked into a COM port map. It shares no
// code with the rest of the system, so that it can test it from outside.

#include "CommandLine.h"
#include "Simulator.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

// Exit status is 2 for a command line that does not parse, 1 for an exception while ports are made
// or served, and 0 after help, version, list or a stop signal.
int main(int argc, char** argv) {
  using namespace modemsim;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ParseResult parsed =
      ParseCommandLine(arguments, std::getenv("QUORVANT_PORTS"), std::getenv("HOME"));
  if (!parsed.command_line) {
    std::fprintf(stderr, "modemsim: %s\n%s", parsed.error.c_str(), UsageText().c_str());
    return 2;
  }
  const CommandLine& command_line = *parsed.command_line;
  if (command_line.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (command_line.version) {
    std::puts("modemsim " MODEMSIM_VERSION);
    return 0;
  }
  if (command_line.list) {
    std::fputs(ProfileListText().c_str(), stdout);
    return 0;
  }
  try {
    std::vector<Simulator::PortRequest> requests;
    for (const auto& assignment : command_line.assignments) {
      requests.push_back({assignment.com_name, assignment.profile});
    }
    // The constructor blocks the stop signals, so one that arrives while the ready lines are
    // printed stays pending until Run reads it.
    Simulator simulator(command_line.ports, requests, command_line.replace);
    for (const auto& port : simulator.ports()) {
      const std::string_view profile = port->profile().name;
      // A string_view need not end in a null, so %.*s is given its length, as an int.
      std::printf("%s %s %.*s\n", port->com_name().c_str(), port->slave_path().c_str(),
                  static_cast<int>(profile.size()), profile.data());
    }
    // Into a pipe stdout is fully buffered: without this, a waiting reader could see no ready line
    // while Run blocks.
    std::fflush(stdout);
    simulator.Run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "modemsim: %s\n", error.what());
    return 1;
  }
  return 0;
}
