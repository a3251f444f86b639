// quorvant-report [--screenshot FILE.png]: the probe window without a display. It runs the same
// TForm1 as the desktop program, offscreen (on no display), until the scan is over (no timer of
// the form left on after a Timer1 step), then prints the grid as eight lines
// "COM<k>\t<ATI3 cell>\t<ATH3 cell>" (bytes escaped as EscapeCell says) and exits 0. With
// --screenshot it also saves a PNG of the window as it stands when the scan ends.
//
// It holds no probe logic: it only watches the form's own Timer1 step to know when the scan is
// over (TScanWatch), and reads the cells. A scan that stopped before its end (a port's worker
// thread could not be started) still prints the rows as they stand, and exits 1.
#include "Main.h"
#include "ReportTable.h"
#include "ScanWatch.h"

#include <vcl/Forms.h>
#include <vcl/TQuitOnTermination.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitScreenshotFailed = 1;
constexpr int ExitScanStopped = 1;

const char Usage[] = "usage: quorvant-report [--screenshot FILE.png]\n";

struct TReportOptions {
  std::optional<std::string> ScreenshotFile;
};

std::optional<TReportOptions> ParseArguments(int argc, char* argv[]) {
  TReportOptions Options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view Argument = argv[i];
    if (Argument == "--screenshot" && i + 1 < argc && !Options.ScreenshotFile &&
        argv[i + 1][0] != '\0') {
      Options.ScreenshotFile = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  return Options;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::optional<TReportOptions> Options = ParseArguments(argc, argv);
  if (!Options) {
    std::fputs(Usage, stderr);
    return ExitUsage;
  }

  const TQuitOnTermination QuitOnTermination;
  // No display is needed or used.
  Application->UseNoDisplay();
  Application->Initialize();
  Application->SetTitle("Quorvant");
  Application->CreateForm(Form1);

  std::optional<std::string> Table;
  TScanWatch::TOutcome Outcome = TScanWatch::soFinished;
  bool ScreenshotSaved = true;
  const TScanWatch Watch(*Form1, [&](TScanWatch::TOutcome Ended) {
    Outcome = Ended;
    Table = ReportTable(*Form1);
    if (Options->ScreenshotFile) {
      ScreenshotSaved = SaveFormImage(*Form1, *Options->ScreenshotFile);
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
    return ExitScreenshotFailed;
  }
  return 0;
}
