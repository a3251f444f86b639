#pragma once
// What the user asked modemsim to do, read from its arguments:
//   modemsim [--ports DIR] [--replace] COMn=PROFILE ...   serve those ports (COM1 to COM256)
//   modemsim [--ports DIR] [--replace] --count N P1,P2... [COMn=PROFILE ...]
//                                                         serve COM1 to COMN, profiles in turn
//   modemsim --list                                       show the profiles
//   modemsim --help
//   modemsim --version
// DIR defaults as the COM port map's folder does: $QUORVANT_PORTS, else ~/.config/quorvant/ports.

#include "Profile.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace modemsim {

struct CommandLine {
  bool help = false;
  bool version = false;
  bool list = false;
  bool replace = false;  // take over COM links that point to a device that exists
  std::filesystem::path ports;
  struct Assignment {
    std::string com_name;  // "COM1".."COM256"
    const Profile* profile;
  };
  std::vector<Assignment> assignments;
};

// The parsed command line, or the message that says what is wrong with it.
struct ParseResult {
  std::optional<CommandLine> command_line;
  std::string error;
};

// `environment_folder` is $QUORVANT_PORTS (null when unset), `home` is $HOME (null when unset).
ParseResult ParseCommandLine(const std::vector<std::string>& arguments,
                             const char* environment_folder, const char* home);

std::string UsageText();
std::string ProfileListText();

}  // namespace modemsim
