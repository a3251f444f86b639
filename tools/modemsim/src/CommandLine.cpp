/*
 * Turns modemsim's arguments into a list of ports to serve, or into one message saying what is
 * wrong. One pass over the arguments sets flags, checks profiles and collects the COMn=PROFILE
 * pairs; --count is only noted there and expanded afterwards, so its place among the arguments
 * does not matter. The port map folder is settled last, since its defaults apply only when no
 * --ports was seen. The first error ends the parse. Nothing here touches the file system or reads
 * the environment: the caller passes those values in.
 */
#include "CommandLine.h"

#include "ProfileTable.h"

#include <algorithm>
#include <cctype>

namespace modemsim {
namespace {

// The highest COM name a port map has, as Windows numbers ports.
constexpr int kLastComNumber = 256;

// "COM1".."COM256" in any case (no leading zero), as the port map names them; the result is
// upper case.
std::optional<std::string> ComName(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // The length check comes first and makes text[3] valid: "COM1" has 4 characters and "COM256" has
  // 6. "COM0" and "COM01" fail on the zero.
  if (text.size() < 4 || text.size() > 6 || !text.starts_with("COM") || text[3] == '0' ||
      !std::all_of(text.begin() + 3, text.end(),
                   [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return std::nullopt;
  }
  // At most three digits are left here, so stoi can neither throw nor overflow; "COM300" passes
  // the checks above and is stopped by this one.
  if (std::stoi(text.substr(3)) > kLastComNumber) {
    return std::nullopt;
  }
  return text;
}

// An empty command_line is what marks a failure, so the message travels alone and nothing parsed
// so far leaks out.
ParseResult Error(std::string message) {
  return ParseResult{std::nullopt, std::move(message)};
}

}  // namespace

// Asking for help does not stop the parse: a bad argument after --help is still an error. The
// assignments hold the pointers FindProfile returned, not copies, so those profiles must outlive
// the result.
ParseResult ParseCommandLine(const std::vector<std::string>& arguments,
                             const char* environment_folder, const char* home) {
  CommandLine result;
  // Kept apart from result.ports until the end, so that a folder given by hand can be told from
  // none. When --ports is repeated, the last one wins.
  std::optional<std::filesystem::path> ports;
  std::optional<int> count;
  std::vector<const Profile*> count_profiles;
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
      ports = arguments[++i];
    } else if (argument.starts_with("--ports=")) {
      // 8 is the length of "--ports=", so an argument of just that size has no folder after it.
      if (argument.size() == 8) {
        return Error("--ports needs a folder");
      }
      ports = argument.substr(8);
    } else if (argument == "--count") {
      // Both values must be there before either is read: "--count 4 rockwell" alone has i = 0 and
      // size 3, which is just enough.
      if (i + 2 >= arguments.size()) {
        return Error("--count needs a number of ports and a profile (or profiles a,b,...)");
      }
      if (count) {
        return Error("--count is given twice");
      }
      const std::string& number = arguments[++i];
      // The order guards stoi, which would throw on empty text or letters: it only ever sees one
      // to three digits. "0" and "257" then fail the range.
      if (number.empty() || number.size() > 3 ||
          !std::all_of(number.begin(), number.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; }) ||
          std::stoi(number) < 1 || std::stoi(number) > kLastComNumber) {
        return Error("--count: '" + number + "' is not a number of ports from 1 to 256");
      }
      count = std::stoi(number);
      const std::string& names = arguments[++i];
      // For "rockwell,silent" the first round finds the comma at 8 and takes 8 characters, then
      // start becomes 9; the second finds no comma, takes the rest and stops. An empty piece, as
      // after a trailing comma, is looked up like any other name. At least one profile is stored
      // whenever the loop ends without an error, which the modulo further down relies on.
      for (std::size_t start = 0;;) {
        const std::size_t comma = names.find(',', start);
        const std::string name =
            names.substr(start, comma == std::string::npos ? comma : comma - start);
        const Profile* profile = FindProfile(name);
        if (profile == nullptr) {
          return Error("unknown profile '" + name + "' (modemsim --list shows them)");
        }
        count_profiles.push_back(profile);
        if (comma == std::string::npos) {
          break;
        }
        start = comma + 1;
      }
    } else if (argument.starts_with("-")) {
      return Error("unknown option " + argument);
    } else {
      // Splits at the first '=', so any later one belongs to the profile name.
      const std::size_t equals = argument.find('=');
      if (equals == std::string::npos) {
        return Error("'" + argument + "' is not COMn=PROFILE");
      }
      const auto com_name = ComName(argument.substr(0, equals));
      if (!com_name) {
        return Error("'" + argument.substr(0, equals) + "' is not a COM name (COM1 to COM256)");
      }
      const std::string name = argument.substr(equals + 1);
      const Profile* profile = FindProfile(name);
      if (profile == nullptr) {
        return Error("unknown profile '" + name + "' (modemsim --list shows them)");
      }
      // ComName has already made both names upper case, so "com1=..." and "COM1=..." are caught as
      // the same port.
      for (const auto& assignment : result.assignments) {
        if (assignment.com_name == *com_name) {
          return Error(*com_name + " is given twice");
        }
      }
      result.assignments.push_back({*com_name, profile});
    }
  }
  if (count) {
    // COM1 to COM<count>, the profiles taken in turn.
    for (int n = 1; n <= *count; ++n) {
      const std::string com_name = "COM" + std::to_string(n);
      // Runs after all arguments are read, so a clash is found whichever came first: with --count
      // 4, COM3=PROFILE is refused and COM5=PROFILE is accepted.
      for (const auto& assignment : result.assignments) {
        if (assignment.com_name == com_name) {
          return Error(com_name + " is given twice");
        }
      }
      // With two profiles, COM1 takes index 0, COM2 index 1 and COM3 index 0 again.
      result.assignments.push_back(
          {com_name, count_profiles[static_cast<std::size_t>(n - 1) % count_profiles.size()]});
    }
  }
  // Help, version and list need neither ports nor a folder, so they must work even where HOME is
  // unset; result.ports may then stay empty.
  const bool serves = !result.help && !result.version && !result.list;
  if (serves && result.assignments.empty()) {
    return Error("no ports given (COMn=PROFILE)");
  }
  if (ports) {
    // The folder given by hand goes before the environment, and that before the home folder. A
    // variable that is set but empty counts as unset.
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

// The 256 in this text and in the error messages repeats kLastComNumber and must follow it.
std::string UsageText() {
  return "Usage: modemsim [--ports DIR] [--replace] COMn=PROFILE ...\n"
         "       modemsim [--ports DIR] [--replace] --count N PROFILE[,PROFILE...] [COMn=PROFILE "
         "...]\n"
         "       modemsim --list | --help | --version\n"
         "\n"
         "Serves virtual Hayes modems on pseudo-terminals and links each into the COM port map\n"
         "under its COM name (COM1 to COM256). When all are ready it prints one line per port,\n"
         "\"COMn /dev/pts/N PROFILE\", and serves until SIGINT or SIGTERM, then removes its links\n"
         "(putting back any link it replaced) and exits 0.\n"
         "\n"
         "  --ports DIR  the port map folder (default: $QUORVANT_PORTS, else\n"
         "               ~/.config/quorvant/ports); it is created when missing\n"
         "  --count N PROFILES  serve COM1 to COMN (N up to 256), giving them the profiles of the\n"
         "               comma-separated list in turn (rockwell,silent: odd ports rockwell, even\n"
         "               ones silent); COMn=PROFILE adds ports above N\n"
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
    // The larger of the two sizes is used so that resize only pads and never cuts a long name:
    // "rockwell" gets two spaces.
    name.resize(std::max<std::size_t>(name.size(), 10), ' ');
    text += name + std::string(profile.summary) + "\n";
  }
  return text;
}

}  // namespace modemsim
