// Plays each row of the table against one peer program: starts the peer on a fresh
// pseudo-terminal pair, drives the far end, and turns what the peer reports into measurements.
// One peer process per row, so no row inherits another's state.
#pragma once

#include "Measurement.h"
#include "Metric.h"
#include "PeerProgram.h"
#include "RowSettings.h"

#include <map>
#include <string>

namespace bench {

class RowRunner {
 public:
  using Results = std::map<Metric, Measurement>;

  RowRunner(RowSettings settings, std::string scratch_folder);

  using Row = Results (RowRunner::*)(const PeerProgram&) const;

  // Runs `row` `times` times and keeps, per metric, the median of the runs that gave a figure
  // (a run without one makes the metric missing, with that run's note).
  Results median_of(Row row, const PeerProgram& peer, int times) const;

  Results rx_throughput(const PeerProgram& peer) const;
  Results tx_throughput(const PeerProgram& peer) const;
  Results delivery_delay(const PeerProgram& peer) const;
  Results idle(const PeerProgram& peer) const;
  Results hangup(const PeerProgram& peer) const;

 private:
  std::string stderr_path(const PeerProgram& peer, const std::string& row) const;

  RowSettings settings_;
  std::string scratch_;
};

}  // namespace bench
