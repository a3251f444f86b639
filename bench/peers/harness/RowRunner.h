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
#include <vector>

namespace bench {

class RowRunner {
 public:
  using Results = std::map<Metric, Measurement>;

  RowRunner(RowSettings settings, std::string scratch_folder);

  Results rx_throughput(const PeerProgram& peer) const;
  Results tx_throughput(const PeerProgram& peer) const;
  Results delivery_delay(const PeerProgram& peer) const;
  Results idle(const PeerProgram& peer) const;
  Results hangup(const PeerProgram& peer) const;
  // `count` ports at once, each far end streaming: the rate delivered to the handlers, CPU per
  // MiB and threads over the peer's window, and before the streams start, the idle CPU.
  Results ports(const PeerProgram& peer, int count) const;

 private:
  std::string stderr_path(const PeerProgram& peer, const std::string& row) const;

  RowSettings settings_;
  std::string scratch_;
};

// The runs of one row against one peer, gathered one at a time so that the peers' runs can take
// turns (a VM's speed drifts; a peer whose runs all came in one slow minute would look slow).
// Keeps, per metric, the median of the runs that gave a figure; a run without one makes the
// metric missing, with that run's note.
class RunMedians {
 public:
  void add(const RowRunner::Results& run);
  RowRunner::Results medians() const;

 private:
  std::map<Metric, std::vector<double>> values_;
  std::map<Metric, std::string> remarks_;
  std::map<Metric, std::string> failures_;
};

}  // namespace bench
