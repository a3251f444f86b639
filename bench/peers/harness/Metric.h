// The rows of the side-by-side table, in print order.
#pragma once

#include <array>
#include <string_view>

namespace bench {

enum class Metric {
  rx_throughput,
  tx_throughput,
  delay_median,
  delay_p99,
  idle_cpu,
  idle_wakeups,
  idle_threads,
  hangup_notice,
  hangup_cpu,
};

struct MetricInfo {
  Metric metric;
  std::string_view label;
  bool higher_is_better;
  bool compared;  // whether a ratio to the best peer means anything
  int decimals;
};

inline constexpr std::array<MetricInfo, 9> metric_table{{
    {Metric::rx_throughput, "far end -> owner, MiB/s", true, true, 1},
    {Metric::tx_throughput, "owner -> far end, 2048 B blocks, MiB/s", true, true, 1},
    {Metric::delay_median, "delay over 250 ms, median, ms", false, true, 3},
    {Metric::delay_p99, "delay over 250 ms, p99, ms", false, true, 3},
    {Metric::idle_cpu, "idle CPU, ms per minute", false, true, 3},
    {Metric::idle_wakeups, "idle wake-ups per minute", false, true, 1},
    {Metric::idle_threads, "threads while open", false, false, 0},
    {Metric::hangup_notice, "hang-up noticed after, ms", false, true, 3},
    {Metric::hangup_cpu, "hang-up: CPU in 2 s after, ms", false, true, 3},
}};

}  // namespace bench
