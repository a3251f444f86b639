/*
 * Runs the report's probes and tells the owner when the last one has ended. The constructor builds
 * the probes idle, Start launches as many as the bound allows, and each ending comes back through
 * ProbeEnded, which launches the next one waiting. FStarted only grows, so each probe is started
 * once, in list order. The end callbacks capture this, which holds because the object owns its
 * probes and cannot be copied.
 */
#include "ListScan.h"

#include "PortList.h"

#include <utility>

TListScan::TListScan(const TForm1& Pattern, const std::vector<TPort>& Ports, bool AllAtOnce,
                     std::size_t MaxAtOnce, std::function<void()> OnEnd)
    : FMaxAtOnce(MaxAtOnce == 0 || !AllAtOnce ? Ports.size() : MaxAtOnce),
      FOnEnd(std::move(OnEnd)) {
  if (AllAtOnce) {
    for (const TPort Port : Ports) {
      FProbes.push_back(std::make_unique<TPortListProbe>(nullptr, Pattern, std::vector<TPort>{Port},
                                                         TPortListProbe::owTimer));
    }
  } else if (!Ports.empty()) {
    FProbes.push_back(
        std::make_unique<TPortListProbe>(nullptr, Pattern, Ports, TPortListProbe::owBusy));
  }
}

TListScan::~TListScan() = default;

void TListScan::Start() {
  // With no ports there is no probe to report an end, so the callback runs at once, inside Start.
  if (FProbes.empty()) {
    FOnEnd();
    return;
  }
  while (FStarted < FProbes.size() && FStarted < FMaxAtOnce) {
    StartNext();
  }
}

void TListScan::StartNext() {
  const std::size_t Index = FStarted++;
  FProbes[Index]->Start(
      [this, Index](TScanWatch::TOutcome Outcome) { ProbeEnded(Index, Outcome); });
}

void TListScan::ProbeEnded(std::size_t Index, TScanWatch::TOutcome Outcome) {
  if (Outcome == TScanWatch::soStopped) {
    // It stopped in the step that opens the row its PortIndex names.
    const TPortListProbe& Probe = *FProbes[Index];
    FStopped.push_back(Probe.Port(static_cast<std::size_t>(Probe.PortIndex() - 1)));
  }
  ++FEnded;
  // With three ports and MaxAtOnce 2, Start launches probes 0 and 1; the first ending launches
  // probe 2, and the third makes FEnded 3 and calls FOnEnd.
  if (FStarted < FProbes.size()) {
    StartNext();
  }
  if (FEnded == FProbes.size()) {
    FOnEnd();
  }
}

std::vector<TReportRow> TListScan::Rows() const {
  std::vector<TReportRow> Rows;
  for (const auto& Probe : FProbes) {
    for (std::size_t Row = 0; Row < Probe->RowCount(); ++Row) {
      Rows.push_back({PortName(Probe->Port(Row)), Probe->Ati3Text(Row), Probe->Ath3Text(Row)});
    }
  }
  return Rows;
}

std::vector<TSerialLink*> TListScan::Links() const {
  std::vector<TSerialLink*> Links;
  for (const auto& Probe : FProbes) {
    Links.push_back(&Probe->Comm());
  }
  return Links;
}
