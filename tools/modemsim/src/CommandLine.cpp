/*
 * Turns modemsim's arguments into a CommandLine, or into one message about the first thing found
 * wrong. ParseCommandLine reads the arguments from left to right, checking COM names and profiles
 * as they come. Only after the loop does it decide whether ports are required and which folder
 * holds the port map, since --help, --version or --list may stand anywhere. The two text functions
 * supply what the usage and profile listings show.
 */
#include "CommandLine.h"

#include "ProfileTable.h"

#include <algorithm>
#include <cctype>

namespace modemsim {
namespace {

// "COM1".."COM8" in any case, as the port map names them; the result is upper case.
std::optional<std::string> ComName(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // The length check allows a single digit: "com3" becomes "COM3", while "COM10" has five
  // characters and is refused.
  if (text.size() == 4 && text.starts_with("COM") && text[3] >= '1' && text[3] <= '8') {
    return text;
  }
  return std::nullopt;
}

// An empty command_line is what marks the result as an error.
ParseResult Error(std::string message) {
  return ParseResult{std::nullopt, std::move(message)};
}

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& arguments,
                             const char* environment_folder, const char* home) {
  CommandLine result;
  std::optional<std::filesystem::path> ports;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      result.help = true;
    } else if (argument == "--version") {
      result.version = true;
    } else if (argument == "--list") {
      result.list = true;
    } else if (argument == "--replace") {
      result.replace = true;
    } else if (argument == "--ports") {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        return Error("--ports needs a folder");
      }
      // Stepping i past the folder keeps it from being read as an argument of its own. The next
      // argument is taken even if it begins with a dash, and a later --ports overrides an earlier
      // one.
      ports = arguments[++i];
    } else if (argument.starts_with("--ports=")) {
      // 8 is the length of "--ports=", so an argument of just that size has no folder after it.
      if (argument.size() == 8) {
        return Error("--ports needs a folder");
      }
      ports = argument.substr(8);
    } else if (argument.starts_with("-")) {
      return Error("unknown option " + argument);
    } else {
      // The first '=' separates the two parts; any later one belongs to the profile name.
      const std::size_t equals = argument.find('=');
      if (equals == std::string::npos) {
        return Error("'" + argument + "' is not COMn=PROFILE");
      }
      const auto com_name = ComName(argument.substr(0, equals));
      if (!com_name) {
        return Error("'" + argument.substr(0, equals) + "' is not a COM name (COM1 to COM8)");
      }
      const std::string name = argument.substr(equals + 1);
      const Profile* profile = FindProfile(name);
      if (profile == nullptr) {
        return Error("unknown profile '" + name + "' (modemsim --list shows them)");
      }
      // The stored names are already in upper case, so "com3=..." and "COM3=..." are caught as the
      // same port.
      for (const auto& assignment : result.assignments) {
        if (assignment.com_name == *com_name) {
          return Error(*com_name + " is given twice");
        }
      }
      result.assignments.push_back({*com_name, profile});
    }
  }
  // Help, version and list need neither ports nor a folder, but a bad argument beside them has
  // already returned an error above.
  const bool serves = !result.help && !result.version && !result.list;
  if (serves && result.assignments.empty()) {
    return Error("no ports given (COMn=PROFILE)");
  }
  // The option wins over the environment, and that over the home folder. An empty variable counts
  // as unset. Without any of them, ports stays empty unless modems are to be served.
  if (ports) {
    result.ports = *ports;
  } else if (environment_folder != nullptr && *environment_folder != '\0') {
    result.ports = environment_folder;
  } else if (home != nullptr && *home != '\0') {
    result.ports = std::filesystem::path(home) / ".config" / "quorvant" / "ports";
  } else if (serves) {
    return Error("no port map folder: give --ports DIR, or set QUORVANT_PORTS or HOME");
  }
  return ParseResult{result, {}};
}

std::string UsageText() {
  return "Usage: modemsim [--ports DIR] [--replace] COMn=PROFILE ...\n"
         "       modemsim --list | --help | --version\n"
         "\n"
         "Serves virtual Hayes modems on pseudo-terminals and links each into the COM port map\n"
         "under its COM name (COM1 to COM8). When all are ready it prints one line per port,\n"
         "\"COMn /dev/pts/N PROFILE\", and serves until SIGINT or SIGTERM, then removes its links\n"
         "(putting back any link it replaced) and exits 0.\n"
         "\n"
         "  --ports DIR  the port map folder (default: $QUORVANT_PORTS, else\n"
         "               ~/.config/quorvant/ports); it is created when missing\n"
         "  --replace    take over COM links that point to a device that exists; without it such\n"
         "               a link is refused (links that point nowhere are always taken over)\n"
         "  --list       show the profiles\n"
         "  --help       show this text\n"
         "  --version    show the version\n"
         "\n"
         "Bad arguments exit 2; a port or link that cannot be made exits 1.\n";
}

std::string ProfileListText() {
  std::string text;
  for (const Profile& profile : AllProfiles()) {
    std::string name(profile.name);
    // Pads short names to 10 columns; taking the larger size keeps a longer name from being cut.
    name.resize(std::max<std::size_t>(name.size(), 10), ' ');
    text += name + std::string(profile.summary) + "\n";
  }
  return text;
}

}  // namespace modemsim
