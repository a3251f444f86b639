// quorvant-report [--format tsv|json] [--ports LIST [--all-at-once [--max-at-once N]]]
//                 [--screenshot FILE.png] [--layout FILE] [--comms-log FILE]: the probe window
// without a display. By default it runs the same TForm1 as the desktop program, offscreen (on no
// display), until the scan is over (no timer of the form left on after a Timer1 step), then
// prints the grid as eight lines "COM<k>\t<ATI3 cell>\t<ATH3 cell>" (bytes escaped as EscapeCell
// says) and exits 0; --format json prints the rows as one JSON array instead, each with its
// port's state and the reason for a "NO Response" (ReportJson). With --screenshot it also saves a
// PNG of the window as it stands when the scan ends; with --layout it writes, at the same moment,
// where the window shows each control and its text (ReportLayout), so that the pictures of two
// builds can be compared as data; with --comms-log the serial port component writes its comms
// log to FILE.
//
// --ports names other COM ports (COM1 to COM256; rows in the list's order). They are probed by the
// window's own sequence with parts made like the window's (TListScan), one after another, or with
// --all-at-once every port by a probe of its own at the same time, in about the time of one.
//
// It holds no probe logic: it only watches the probes' next-port steps to know when the scan is
// over (TScanWatch), and reads the cells. A scan that stopped before its end (a port's worker
// thread could not be started, or the comms log could not be created) still prints the rows as
// they stand, and exits 1.
#include "ListScan.h"
#include "Main.h"
#include "PortList.h"
#include "ReportJson.h"
#include "ReportTable.h"
#include "ScanWatch.h"

#include <vcl/Forms.h>
#include <vcl/TQuitOnTermination.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitFileNotWritten = 1;
constexpr int ExitScanStopped = 1;

const char Usage[] =
    "Usage: quorvant-report [--format tsv|json] [--ports LIST [--all-at-once [--max-at-once N]]]\n"
    "                       [--screenshot FILE.png] [--layout FILE] [--comms-log FILE]\n"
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
    "  --ports LIST           the ports to probe instead, in this order: names and ranges\n"
    "                         joined by commas (COM1-COM64, COM3,COM7), COM1 to COM256\n"
    "  --all-at-once          probe every listed port at the same time, each by its own probe,\n"
    "                         in about the time of one answering port\n"
    "  --max-at-once N        with --all-at-once, at most N ports at a time; the next starts\n"
    "                         when one is done (default: all)\n"
    "  --screenshot FILE.png  also save a picture of the window as the scan left it (its own\n"
    "                         scan of COM1 to COM8 only)\n"
    "  --layout FILE          also write where the window shows each control and its text, one\n"
    "                         line per control: name, left, top, width, height, text (tabs\n"
    "                         between; pixels of the window's client area)\n"
    "  --comms-log FILE       the serial port component writes its comms log to FILE, created\n"
    "                         anew each time a port is opened (not with --all-at-once: the\n"
    "                         log is one per process)\n"
    "  --help                 show this text\n"
    "  --version              show the version\n";

enum TFormat { rfTsv, rfJson };

struct TReportOptions {
  TFormat Format = rfTsv;
  bool Help = false;
  bool Version = false;
  std::vector<TPort> Ports = WindowPorts();
  bool PortsGiven = false;
  bool AllAtOnce = false;
  std::size_t MaxAtOnce = 0;  // 0: all
  bool MaxAtOnceGiven = false;
  std::optional<std::string> ScreenshotFile;
  std::optional<std::string> LayoutFile;
  std::optional<std::string> CommsLogFile;
};

// The options, or the reason they are not understood.
struct TParsed {
  std::optional<TReportOptions> Options;
  std::string Error;
};

// The window's own scan (TForm1) is what the report runs for COM1 to COM8 one after another;
// any other list, or all at once, runs the list probes.
bool RunsTheWindow(const TReportOptions& Options) {
  return !Options.AllAtOnce && Options.Ports == WindowPorts();
}

std::optional<std::size_t> PositiveCount(std::string_view Text) {
  if (Text.empty() || Text.size() > 6 || !std::all_of(Text.begin(), Text.end(), [](char C) {
        return std::isdigit(static_cast<unsigned char>(C)) != 0;
      })) {
    return std::nullopt;
  }
  const std::size_t Count = std::stoul(std::string(Text));
  if (Count == 0) {
    return std::nullopt;
  }
  return Count;
}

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
    } else if (Argument == "--all-at-once") {
      Options.AllAtOnce = true;
    } else if (Argument == "--ports" || Argument == "--max-at-once") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        return {std::nullopt, std::string(Argument) + " needs a value"};
      }
      bool& Given = Argument == "--ports" ? Options.PortsGiven : Options.MaxAtOnceGiven;
      if (Given) {
        return {std::nullopt, std::string(Argument) + " is given twice"};
      }
      Given = true;
      const std::string_view Text = argv[++i];
      if (Argument == "--ports") {
        TPortListParse List = ParsePortList(Text);
        if (!List.Ports) {
          return {std::nullopt, "--ports: " + List.Error};
        }
        Options.Ports = std::move(*List.Ports);
      } else {
        const std::optional<std::size_t> Count = PositiveCount(Text);
        if (!Count) {
          return {std::nullopt, "--max-at-once needs a count of 1 or more"};
        }
        Options.MaxAtOnce = *Count;
      }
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
  if (Options.MaxAtOnceGiven && !Options.AllAtOnce) {
    return {std::nullopt, "--max-at-once needs --all-at-once"};
  }
  if (!RunsTheWindow(Options) && (Options.ScreenshotFile || Options.LayoutFile)) {
    return {std::nullopt,
            "--screenshot and --layout show the window's own scan of COM1 to COM8, one port "
            "after another; they cannot go with --all-at-once or another --ports list"};
  }
  if (Options.AllAtOnce && Options.CommsLogFile) {
    return {std::nullopt,
            "--comms-log cannot go with --all-at-once: the comms log is one file per process, "
            "and every port would write into it at once"};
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

// The window's own scan of COM1 to COM8, to its end; the table, or nothing when the run was
// asked to end first.
int RunWindowScan(const TReportOptions& Options, const TQuitOnTermination& QuitOnTermination) {
  Application->CreateForm(Form1);
  // The first scan starts from Timer1 once the message loop runs, so the name set here is in
  // place before the first port is opened.
  if (Options.CommsLogFile) {
    Form1->Comm1->SetCommsLogFileName(*Options.CommsLogFile);
  }

  std::optional<std::string> Table;
  TScanWatch::TOutcome Outcome = TScanWatch::soFinished;
  bool ScreenshotSaved = true;
  bool LayoutSaved = true;
  const TScanWatch Watch(*Form1, [&](TScanWatch::TOutcome Ended) {
    Outcome = Ended;
    // A scan that stopped did so inside the probe of row PortIndex, whose cells it did not reach.
    const int ProbedRows = Ended == TScanWatch::soFinished ? PortRowCount : PortIndex - 1;
    Table =
        Options.Format == rfJson ? ReportJson(ReportRows(*Form1, ProbedRows)) : ReportTable(*Form1);
    if (Options.ScreenshotFile) {
      ScreenshotSaved = SaveFormImage(*Form1, *Options.ScreenshotFile);
    }
    if (Options.LayoutFile) {
      LayoutSaved = WriteWholeFile(*Options.LayoutFile, ReportLayout(*Form1));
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
    std::fprintf(stderr, "quorvant-report: cannot write %s\n", Options.ScreenshotFile->c_str());
    return ExitFileNotWritten;
  }
  if (!LayoutSaved) {
    std::fprintf(stderr, "quorvant-report: cannot write %s\n", Options.LayoutFile->c_str());
    return ExitFileNotWritten;
  }
  return 0;
}

// The listed ports, by probes made like the window's, to the end of the last.
int RunListScan(const TReportOptions& Options, const TQuitOnTermination& QuitOnTermination) {
  // The window is loaded for its design only, which every probe copies: its own scan is turned
  // off before the message loop could start it.
  Application->CreateForm(Form1);
  Form1->Timer1->SetEnabled(false);

  bool Ended = false;
  TListScan Scan(*Form1, Options.Ports, Options.AllAtOnce, Options.MaxAtOnce, [&] {
    Ended = true;
    Application->Terminate();
  });
  // After the probes' links are made: making a link switches the process's comms log off.
  if (Options.CommsLogFile) {
    for (TSerialLink* Link : Scan.Links()) {
      Link->SetCommsLogFileName(*Options.CommsLogFile);
    }
  }
  Scan.Start();
  if (!Ended) {
    Application->Run();
  }

  if (!Ended) {
    return QuitOnTermination.Requested() ? QuitOnTermination.RequestExitStatus() : EXIT_FAILURE;
  }
  const std::vector<TReportRow> Rows = Scan.Rows();
  if (Options.Format == rfJson) {
    // A port whose probe stopped was not probed; a probe over the whole list stops the rows after
    // it too.
    std::vector<bool> Probed(Rows.size(), true);
    bool AfterAStop = false;
    for (std::size_t Row = 0; Row < Rows.size(); ++Row) {
      const bool Stopped = std::find(Scan.Stopped().begin(), Scan.Stopped().end(),
                                     Options.Ports[Row]) != Scan.Stopped().end();
      Probed[Row] = !Stopped && !AfterAStop;
      AfterAStop = AfterAStop || (Stopped && !Options.AllAtOnce);
    }
    std::fputs(ReportJson(PortReports(Rows, Probed)).c_str(), stdout);
  } else {
    std::fputs(ReportTable(Rows).c_str(), stdout);
  }
  std::fflush(stdout);
  if (!Scan.Stopped().empty()) {
    // The application has already reported why (a port's worker could not be started).
    for (const TPort Port : Scan.Stopped()) {
      std::fprintf(stderr, "quorvant-report: the probe of %s stopped before its end\n",
                   PortName(Port).c_str());
    }
    return ExitScanStopped;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const TParsed Parsed = ParseArguments(argc, argv);
  if (!Parsed.Options) {
    std::fprintf(stderr, "quorvant-report: %s\n%s", Parsed.Error.c_str(), Usage);
    return ExitUsage;
  }
  const TReportOptions& Options = *Parsed.Options;
  if (Options.Help) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (Options.Version) {
    std::puts("quorvant-report " QUORVANT_VERSION);
    return 0;
  }

  const TQuitOnTermination QuitOnTermination;
  // No display is needed or used.
  Application->UseNoDisplay();
  Application->Initialize();
  Application->SetTitle("Quorvant");
  return RunsTheWindow(Options) ? RunWindowScan(Options, QuitOnTermination)
                                : RunListScan(Options, QuitOnTermination);
}
