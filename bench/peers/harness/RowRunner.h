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
