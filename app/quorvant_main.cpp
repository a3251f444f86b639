// quorvant [--comms-log FILE]: the desktop program, the probe window, run until the user closes
// it (or SIGINT/SIGTERM asks it to end, which closes it the same way). The COM port map is the
// platform's business. With --comms-log the window's serial port component writes its comms log
// to FILE; the probe is otherwise the same.
//
// With no display to show the window on it says so and exits 1, rather than letting the GUI
// refuse to start, which aborts the process.
#include "Main.h"

#include <vcl/Forms.h>
#include <vcl/TQuitOnTermination.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr int ExitNoDisplay = 1;
constexpr int ExitUsage = 2;

const char Usage[] =
    "Usage: quorvant [--comms-log FILE]\n"
    "       quorvant --help | --version\n"
    "\n"
    "Probes COM1 to COM8 for modems and shows the two reply lines of each in a window.\n"
    "\n"
    "  --comms-log FILE  the serial port component writes its comms log to FILE, created anew\n"
    "                    each time a port is opened\n"
    "  --help            show this text\n"
    "  --version         show the version\n";

struct TDesktopOptions {
  bool Help = false;
  bool Version = false;
  std::optional<std::string> CommsLogFile;
};

// The options, or the reason they are not understood.
struct TParsed {
  std::optional<TDesktopOptions> Options;
  std::string Error;
};

TParsed ParseArguments(int argc, char* argv[]) {
  TDesktopOptions Options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view Argument = argv[i];
    if (Argument == "--help" || Argument == "-h") {
      Options.Help = true;
    } else if (Argument == "--version") {
      Options.Version = true;
    } else if (Argument == "--comms-log") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        return {std::nullopt, "--comms-log needs a file name"};
      }
      if (Options.CommsLogFile) {
        return {std::nullopt, "--comms-log is given twice"};
      }
      Options.CommsLogFile = argv[++i];
    } else {
      return {std::nullopt, "unknown argument '" + std::string(Argument) + "'"};
    }
  }
  return {Options, {}};
}

}  // namespace

int main(int argc, char* argv[]) {
  const TParsed Parsed = ParseArguments(argc, argv);
  const bool Prints = !Parsed.Options || Parsed.Options->Help || Parsed.Options->Version;
  if (Prints) {
    // A GUI program on Windows: its text goes to the command prompt it was typed in.
    Application->UseCallersConsole();
  }
  if (!Parsed.Options) {
    std::fprintf(stderr, "quorvant: %s\n%s", Parsed.Error.c_str(), Usage);
    return ExitUsage;
  }
  if (Parsed.Options->Help) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (Parsed.Options->Version) {
    std::puts("quorvant " QUORVANT_VERSION);
    return 0;
  }
  if (!Application->DisplayAvailable()) {
    std::fputs(
        "quorvant: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are "
        "unset); quorvant-report runs the same scan without one and prints its rows\n",
        stderr);
    return ExitNoDisplay;
  }

  const TQuitOnTermination QuitOnTermination;
  Application->Initialize();
  Application->SetTitle("Quorvant");
  Application->CreateForm(Form1);
  // The first scan starts from Timer1 once the message loop runs, so the name set here is in
  // place before the first port is opened.
  if (Parsed.Options->CommsLogFile) {
    Form1->Comm1->SetCommsLogFileName(*Parsed.Options->CommsLogFile);
  }
  Application->Run();
  return 0;
}
