// The rows of the side-by-side table, in print order.
#pragma once

#include <array>
#include <string_view>

namespace bench {

// The values are not indexes into metric_table: here idle comes before block, in the table after
// it. ports1_idle has the value 12, for example, while entry 12 of the table is ports1_block. Look
// an entry up by its metric field.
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
  // The ports rows, for 1, 8 and 64 ports at once (ports_metrics gives the four of one count).
  ports1_rate,
  ports1_cpu,
  ports1_threads,
  ports1_idle,
  ports1_block,
  ports8_rate,
  ports8_cpu,
  ports8_threads,
  ports8_idle,
  ports8_block,
  ports64_rate,
  ports64_cpu,
  ports64_threads,
  ports64_idle,
  ports64_block,
};

// How one row is labelled, judged and printed.
struct MetricInfo {
  Metric metric;
  std::string_view label;
  // True for rates and bytes per call; false for times, CPU use, wake-ups and threads.
  bool higher_is_better;
  // False for the thread counts and the bytes per call, true for the other rows.
  bool compared;  // whether a ratio to the best peer means anything
  int decimals;
};

// The 24 entries are 9 single-port rows and 5 for each of the 3 port counts. The size must grow
// with the list: too many entries do not compile, but too few leave a zeroed tail that reads as
// rx_throughput with an empty label.
inline constexpr std::array<MetricInfo, 24> metric_table{{
    {Metric::rx_throughput, "far end -> owner, MiB/s", true, true, 1},
    {Metric::tx_throughput, "owner -> far end, 2048 B blocks, MiB/s", true, true, 1},
    {Metric::delay_median, "delay over 250 ms, median, ms", false, true, 3},
    {Metric::delay_p99, "delay over 250 ms, p99, ms", false, true, 3},
    {Metric::idle_cpu, "idle CPU, ms per minute", false, true, 3},
    {Metric::idle_wakeups, "idle wake-ups per minute", false, true, 1},
    {Metric::idle_threads, "threads while open", false, false, 0},
    {Metric::hangup_notice, "hang-up noticed after, ms", false, true, 3},
    {Metric::hangup_cpu, "hang-up: CPU in 2 s after, ms", false, true, 3},
    {Metric::ports1_rate, "1 port streaming: MiB/s to handlers", true, true, 1},
    {Metric::ports1_cpu, "1 port streaming: CPU s per MiB", false, true, 4},
    {Metric::ports1_threads, "1 port streaming: threads", false, false, 0},
    {Metric::ports1_block, "1 port streaming: bytes per call", true, false, 0},
    {Metric::ports1_idle, "1 port open, idle: CPU ms per minute", false, true, 3},
    {Metric::ports8_rate, "8 ports streaming: MiB/s to handlers", true, true, 1},
    {Metric::ports8_cpu, "8 ports streaming: CPU s per MiB", false, true, 4},
    {Metric::ports8_threads, "8 ports streaming: threads", false, false, 0},
    {Metric::ports8_block, "8 ports streaming: bytes per call", true, false, 0},
    {Metric::ports8_idle, "8 ports open, idle: CPU ms per minute", false, true, 3},
    {Metric::ports64_rate, "64 ports streaming: MiB/s to handlers", true, true, 1},
    {Metric::ports64_cpu, "64 ports streaming: CPU s per MiB", false, true, 4},
    {Metric::ports64_threads, "64 ports streaming: threads", false, false, 0},
    {Metric::ports64_block, "64 ports streaming: bytes per call", true, false, 0},
    {Metric::ports64_idle, "64 ports open, idle: CPU ms per minute", false, true, 3},
}};

// The port counts of the ports rows, and each one's metrics.
inline constexpr std::array<int, 3> port_counts{1, 8, 64};

// The members share one type, so the compiler cannot catch a swap; the initialisers below must
// keep the order rate, cpu, threads, idle, block.
struct PortsMetrics {
  Metric rate, cpu, threads, idle, block;
};

// Any count other than 1 and 8 gets the 64-port metrics, so a new entry in port_counts needs a
// branch of its own here, besides its enumerators and table rows.
constexpr PortsMetrics ports_metrics(int ports) {
  if (ports == 1) {
    return {Metric::ports1_rate, Metric::ports1_cpu, Metric::ports1_threads, Metric::ports1_idle,
            Metric::ports1_block};
  }
  if (ports == 8) {
    return {Metric::ports8_rate, Metric::ports8_cpu, Metric::ports8_threads, Metric::ports8_idle,
            Metric::ports8_block};
  }
  return {Metric::ports64_rate, Metric::ports64_cpu, Metric::ports64_threads, Metric::ports64_idle,
          Metric::ports64_block};
}

}  // namespace bench
