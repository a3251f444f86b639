// The report's scan of a list of ports, to its end: one probe (PortListProbe.h) over the whole
// list, a port after another as the window walks its grid, or with AllAtOnce one probe per port,
// all at the same time. MaxAtOnce bounds the probes that run together (for hubs that dislike many
// opens at once): when one ends the next in the list starts. Each probe ends on its own: a port
// that cannot be opened, goes away or stays silent ends its own probe and no other.
//
// Main thread only.
#pragma once

#include "PortListProbe.h"
#include "ReportTable.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class TForm1;

class TListScan {
 public:
  // Pattern: the window whose parts every probe copies. OnEnd runs once, when every probe has
  // ended. MaxAtOnce 0 means no bound.
  TListScan(const TForm1& Pattern, const std::vector<TPort>& Ports, bool AllAtOnce,
            std::size_t MaxAtOnce, std::function<void()> OnEnd);
  ~TListScan();
  TListScan(const TListScan&) = delete;
  TListScan& operator=(const TListScan&) = delete;

  void Start();

  // One row per listed port, in the list's order, as the cells stand.
  std::vector<TReportRow> Rows() const;
  // The ports whose probe stopped before its end (a worker could not be started); their rows,
  // and with a probe over the whole list the rows after them, stay empty.
  const std::vector<TPort>& Stopped() const { return FStopped; }
  // The link of every probe, for a comms log name (a single probe's only: the log is one per
  // process).
  std::vector<TSerialLink*> Links() const;

 private:
  void StartNext();
  void ProbeEnded(std::size_t Index, TScanWatch::TOutcome Outcome);

  std::vector<std::unique_ptr<TPortListProbe>> FProbes;
  std::size_t FMaxAtOnce;
  std::size_t FStarted = 0;
  std::size_t FEnded = 0;
  std::vector<TPort> FStopped;
  std::function<void()> FOnEnd;
};
