// The sizes of one side-by-side run; the defaults are the published rows, bench/run --quick
// shrinks them for a look in under a minute.
#pragma once

#include <chrono>
#include <cstddef>

namespace bench {

struct RowSettings {
  std::size_t stream_bytes = 16 * 1024 * 1024;
  std::size_t block_bytes = 2048;
  // Throughput rows run this often, each on a fresh pair and process; the table has the median,
  // so one run disturbed by the rest of the machine does not decide the row.
  // The peers take turns, each run in another order; bench/run prints every run's figures and
  // the mean of TSerialLink's ratio to the best peer of each run.
  int throughput_runs = 5;
  int delay_samples = 100;
  std::chrono::milliseconds idle_window{10'000};
  std::chrono::milliseconds hangup_window{2'000};
  // Ports rows: runs per port count (median), the measured window while the far ends stream,
  // and the idle window before they start.
  int ports_runs = 3;
  int ports_seconds = 3;
  std::chrono::milliseconds ports_idle_window{2'000};
};

}  // namespace bench
