// quorvant-report [--format tsv|json] [--screenshot FILE.png] [--layout FILE] [--comms-log FILE]:
// the probe window without a display. It runs the same TForm1 as the desktop program, offscreen
// (on no display), until the scan is over (no timer of the form left on after a Timer1 step), then
// prints the grid as eight lines "COM<k>\t<ATI3 cell>\t<ATH3 cell>" (bytes escaped as EscapeCell
// says) and exits 0; --format json prints the rows as one JSON array instead, each with its port's
// state and the reason for a "NO Response" (ReportJson). With --screenshot it also saves a PNG of
// the window as it stands when the scan ends; with --layout it writes, at the same moment, where
// the window shows each control and its text (ReportLayout), so that the pictures of two builds can
// be compared as data; with --comms-log the window's serial port component writes its comms log to
// FILE.
//
// It holds no probe logic: it only watches the form's own Timer1 step to know when the scan is
// over (TScanWatch), and reads the cells. A scan that stopped before its end (a port's worker
// thread could not be started, or the comms log could not be created) still prints the rows as
// they stand, and exits 1.
#include "Main.h"
#include "ReportJson.h"
#include "ReportTable.h"
#include "ScanWatch.h"

#include <vcl/Forms.h>
#include <vcl/TQuitOnTermination.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitFileNotWritten = 1;
constexpr int ExitScanStopped = 1;

const char Usage[] =
    "Usage: quorvant-report [--format tsv|json] [--screenshot FILE.png] [--layout FILE]\n"
    "                       [--comms-log FILE]\n"
    "       quorvant-report --help | --version\n"
    "\n"
    "Probes COM1 to COM8 for modems as quorvant does, on no display, and prints one line per\n"
    "port: COMk, a tab, the ATI3 cell, a tab, the ATH3 cell.\n"
    "\n"
    "  --format tsv           (the default) the lines above; bytes outside printable ASCII and\n"
    "                         the backslash are written as \\xHH and \\\\\n"
    "  --format json          one JSON array instead, an object per port: port, ati3, ath3 (the\n"
    "                         cells as text), device (what the name opens or would), state\n"
    "                         (answered, silent, absent, no-permission, busy, not-a-port,\n"
    "                         gone) and detail (why, in one sentence: \"held by mgetty (pid\n"
    "                         4242)\", \"your user is not in group dialout ...\")\n"
    "  --screenshot FILE.png  also save a picture of the window as the scan left it\n"
    "  --layout FILE          also write where the window shows each control and its text, one\n"
    "                         line per control: name, left, top, width, height, text (tabs\n"
    "                         between; pixels of the window's client area)\n"
    "  --comms-log FILE       the serial port component writes its comms log to FILE, created\n"
    "                         anew each time a port is opened\n"
    "  --help                 show this text\n"
    "  --version              show the version\n";

enum TFormat { rfTsv, rfJson };

struct TReportOptions {
  TFormat Format = rfTsv;
  bool Help = false;
  bool Version = false;
  std::optional<std::string> ScreenshotFile;
  std::optional<std::string> LayoutFile;
  std::optional<std::string> CommsLogFile;
};

// The options, or the reason they are not understood.
struct TParsed {
  std::optional<TReportOptions> Options;
  std::string Error;
};

TParsed ParseArguments(int argc, char* argv[]) {
  TReportOptions Options;
  bool FormatGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view Argument = argv[i];
    std::optional<std::string>* Value = nullptr;
    if (Argument == "--help" || Argument == "-h") {
      Options.Help = true;
    } else if (Argument == "--version") {
      Options.Version = true;
    } else if (Argument == "--format") {
      if (i + 1 >= argc) {
        return {std::nullopt, "--format needs tsv or json"};
      }
      if (FormatGiven) {
        return {std::nullopt, "--format is given twice"};
      }
      const std::string_view Format = argv[++i];
      if (Format != "tsv" && Format != "json") {
        return {std::nullopt, "unknown format '" + std::string(Format) + "' (tsv or json)"};
      }
      Options.Format = Format == "json" ? rfJson : rfTsv;
      FormatGiven = true;
    } else if (Argument == "--screenshot") {
      Value = &Options.ScreenshotFile;
    } else if (Argument == "--layout") {
      Value = &Options.LayoutFile;
    } else if (Argument == "--comms-log") {
      Value = &Options.CommsLogFile;
    } else {
      return {std::nullopt, "unknown argument '" + std::string(Argument) + "'"};
    }
    if (Value != nullptr) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        return {std::nullopt, std::string(Argument) + " needs a file name"};
      }
      if (*Value) {
        return {std::nullopt, std::string(Argument) + " is given twice"};
      }
      *Value = argv[++i];
    }
  }
  return {Options, {}};
}

// Binary, so that the lines end in LF on every platform.
bool WriteWholeFile(const std::string& FileName, const std::string& Text) {
  std::ofstream File(FileName, std::ios::binary | std::ios::trunc);
  File << Text;
  File.close();
  return static_cast<bool>(File);
}

}  // namespace

int main(int argc, char* argv[]) {
  const TParsed Parsed = ParseArguments(argc, argv);
  if (!Parsed.Options) {
    std::fprintf(stderr, "quorvant-report: %s\n%s", Parsed.Error.c_str(), Usage);
    return ExitUsage;
  }
  const TReportOptions* const Options = &*Parsed.Options;
  if (Options->Help) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (Options->Version) {
    std::puts("quorvant-report " QUORVANT_VERSION);
    return 0;
  }

  const TQuitOnTermination QuitOnTermination;
  // No display is needed or used.
  Application->UseNoDisplay();
  Application->Initialize();
  Application->SetTitle("Quorvant");
  Application->CreateForm(Form1);
  // The first scan starts from Timer1 once the message loop runs, so the name set here is in
  // place before the first port is opened.
  if (Options->CommsLogFile) {
    Form1->Comm1->SetCommsLogFileName(*Options->CommsLogFile);
  }

  std::optional<std::string> Table;
  TScanWatch::TOutcome Outcome = TScanWatch::soFinished;
  bool ScreenshotSaved = true;
  bool LayoutSaved = true;
  const TScanWatch Watch(*Form1, [&](TScanWatch::TOutcome Ended) {
    Outcome = Ended;
    // A scan that stopped did so inside the probe of row PortIndex, whose cells it did not reach.
    const int ProbedRows = Ended == TScanWatch::soFinished ? PortRowCount : PortIndex - 1;
    Table = Options->Format == rfJson ? ReportJson(ReportRows(*Form1, ProbedRows))
                                      : ReportTable(*Form1);
    if (Options->ScreenshotFile) {
      ScreenshotSaved = SaveFormImage(*Form1, *Options->ScreenshotFile);
    }
    if (Options->LayoutFile) {
      LayoutSaved = WriteWholeFile(*Options->LayoutFile, ReportLayout(*Form1));
    }
    Application->Terminate();
  });

  Application->Run();

  if (!Table) {
    // Asked to end (SIGINT/SIGTERM) before the scan was over: there is no table to give.
    return QuitOnTermination.Requested() ? QuitOnTermination.RequestExitStatus() : EXIT_FAILURE;
  }
  std::fputs(Table->c_str(), stdout);
  std::fflush(stdout);
  if (Outcome == TScanWatch::soStopped) {
    // The application has already reported why (a port's worker could not be started).
    std::fputs("quorvant-report: the scan stopped before its end; the rows after it are empty\n",
               stderr);
    return ExitScanStopped;
  }
  if (!ScreenshotSaved) {
    std::fprintf(stderr, "quorvant-report: cannot write %s\n", Options->ScreenshotFile->c_str());
    return ExitFileNotWritten;
  }
  if (!LayoutSaved) {
    std::fprintf(stderr, "quorvant-report: cannot write %s\n", Options->LayoutFile->c_str());
    return ExitFileNotWritten;
  }
  return 0;
}
