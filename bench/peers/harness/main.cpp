// quorvant-bench-peers: TSerialLink side by side with the serial libraries users would pick
// instead, the same work on the same kind of pseudo-terminal pair, printed as one table.
//
//   quorvant-bench-peers [--quick] [--rows rx,tx,delay,idle,hangup,ports] [--peers NAME,...]
//                        [--runs N] [--ports-runs N] [--ports-seconds N] [--python PATH]
#include "PeerProgram.h"
#include "ResultTable.h"
#include "RowRunner.h"

#include <sched.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef QUORVANT_BENCH_PYTHON
// The build can define this macro to choose another interpreter, and --python replaces it at run
// time.
#define QUORVANT_BENCH_PYTHON "/usr/bin/python3"
#endif

namespace {

// Cuts the text at commas into a set, so order and duplicates are lost: "tx,rx,tx" gives {rx, tx}.
// Names are not checked here; main() only looks up the ones it knows, so an unknown name selects
// nothing.
std::set<std::string> split(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    out.insert(item);
  }
  return out;
}

// Counts the cores this process may run on, which a CPU affinity mask can make fewer than the
// machine has: 2 under a two-core mask on an eight-core machine. If the mask cannot be read, the
// library's core count stands in. main() prints both numbers.
int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return CPU_COUNT(&set);
  }
  return static_cast<int>(std::thread::hardware_concurrency());
}

// Per metric, per run, per peer: what that run measured.
using RunLog = std::map<bench::Metric, std::map<int, std::map<std::string, bench::Measurement>>>;

// Linear search of the metric table. The function returns a reference and so needs some entry to
// return: a metric absent from the table gets the first entry's label, decimals and direction.
const bench::MetricInfo& info_of(bench::Metric metric) {
  for (const bench::MetricInfo& info : bench::metric_table) {
    if (info.metric == metric) {
      return info;
    }
  }
  return bench::metric_table.front();
}

// Every run's figures of one metric, TSerialLink's ratio to that run's best peer (or to the
// peer named `versus`), and the mean of those ratios.
void print_runs(std::ostream& out, const std::vector<bench::PeerProgram>& peers, const RunLog& log,
                bench::Metric metric, const std::string& versus) {
  // A metric that no run recorded prints no section at all, as when --rows leaves its row out.
  const auto found = log.find(metric);
  if (found == log.end()) {
    return;
  }
  const bench::MetricInfo& info = info_of(metric);
  const std::string yardstick = versus.empty() ? "best peer" : versus;
  out << "\n" << info.label << ", each run (ratio: TSerialLink / " << yardstick << " of the run)\n";
  out << std::left << std::setw(6) << "run";
  for (const bench::PeerProgram& peer : peers) {
    out << std::setw(16) << peer.name;
  }
  out << "ratio\n";
  double sum = 0;
  int ratios = 0;
  for (const auto& [run, cells] : found->second) {
    // Both start empty for each run, so a ratio only compares figures measured in the same run.
    std::optional<double> ours;
    std::optional<double> best;
    out << std::setw(6) << run;
    for (const bench::PeerProgram& peer : peers) {
      const auto cell = cells.find(peer.name);
      std::ostringstream text;
      // A peer without an entry for this run and one whose measurement holds no value look the
      // same here; the reason for a missing value is in the main table's note.
      if (cell == cells.end() || !cell->second.value) {
        text << "n/a";
      } else {
        const double v = *cell->second.value;
        text << std::fixed << std::setprecision(info.decimals) << v;
        if (peer.ours) {
          // With no yardstick named, each peer that is not ours competes for best; otherwise only
          // the named one can set it.
          ours = v;
        } else if (versus.empty() ? true : peer.name == versus) {
          // The metric decides what best means: of 40 and 55, 55 wins where higher is better and
          // 40 where lower is.
          if (!best || (info.higher_is_better ? v > *best : v < *best)) {
            best = v;
          }
        }
      }
      out << std::setw(16) << text.str();
    }
    // Needs both figures and a positive divisor. Ours at 60 against a best of 50 prints 1.20; a
    // run that fails the test prints "-" and stays out of both the sum and the count.
    if (ours && best && *best > 0) {
      const double ratio = *ours / *best;
      sum += ratio;
      ++ratios;
      out << std::fixed << std::setprecision(2) << ratio;
    } else {
      out << "-";
    }
    out << '\n';
  }
  // This averages the per-run ratios rather than dividing averages: 1.20 and 0.90 give 1.05. The
  // count covers only runs that had a ratio, and with none the line is dropped, which also avoids
  // dividing by zero.
  if (ratios > 0) {
    out << "mean ratio over " << ratios << " runs: " << std::fixed << std::setprecision(2)
        << sum / ratios << (info.higher_is_better ? " (higher is better)" : " (lower is better)")
        << '\n';
  }
}

int usage() {
  std::cerr
      << "usage: quorvant-bench-peers [--quick] [--rows rx,tx,delay,idle,hangup,ports] "
         "[--peers NAME,...] [--runs N] [--ports-runs N] [--ports-seconds N] [--python PATH]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bench::RowSettings settings;
  std::set<std::string> rows = {"rx", "tx", "delay", "idle", "hangup", "ports"};
  std::set<std::string> wanted;
  std::string python = QUORVANT_BENCH_PYTHON;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but comes last matches no branch below and ends in usage().
    const bool has_value = i + 1 < argc;
    if (arg == "--quick") {
      // Options apply from left to right, so --quick overwrites an earlier --ports-runs or
      // --ports-seconds, while a later one overrides it. The number of throughput runs is not
      // touched.
      settings.stream_bytes = 4 * 1024 * 1024;
      settings.delay_samples = 20;
      settings.idle_window = std::chrono::milliseconds(3000);
      settings.ports_runs = 1;
      settings.ports_seconds = 1;
      settings.ports_idle_window = std::chrono::milliseconds(1000);
    } else if (arg == "--rows" && has_value) {
      rows = split(argv[++i]);
    } else if (arg == "--peers" && has_value) {
      wanted = split(argv[++i]);
    } else if (arg == "--runs" && has_value) {
      // atoi gives 0 for text that is not a number, and max() lifts that and negative values to 1,
      // so at least one run takes place.
      settings.throughput_runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--ports-runs" && has_value) {
      settings.ports_runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--ports-seconds" && has_value) {
      settings.ports_seconds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--python" && has_value) {
      python = argv[++i];
    } else {
      return usage();
    }
  }

  // The link leads to the running binary itself, whatever the current folder or argv[0]; its
  // folder is handed on for building the peer list.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::array<char, 64> scratch_template{};
  std::snprintf(scratch_template.data(), scratch_template.size(), "/tmp/quorvant-bench-XXXXXX");
  // mkdtemp writes the chosen name over the X's, so the template has to be a writable buffer; the
  // folder's path is read back from it afterwards.
  if (mkdtemp(scratch_template.data()) == nullptr) {
    std::cerr << "quorvant-bench-peers: cannot make a scratch folder\n";
    return 1;
  }
  const std::string scratch = scratch_template.data();
  const bench::RowRunner runner(settings, scratch);

  std::vector<bench::PeerProgram> peers;
  for (bench::PeerProgram& peer : bench::PeerProgram::all(self.parent_path().string(), python)) {
    if (wanted.empty() || wanted.count(peer.name) != 0) {
      peers.push_back(std::move(peer));
    }
  }

  // The throughput and ports runs take turns across the peers, each run starting one peer
  // further along (a machine's speed drifts; whoever always ran first or last would carry it);
  // every other row runs once per peer.
  auto order_of_run = [&peers](int run) {
    // Runs count from 1. With peers A, B, C, run 1 plays A B C and run 2 plays B C A; run 4 is
    // back to A B C. The pointers lead into peers, which must not grow or shrink while an order is
    // in use. With no peers the loop body, and so the modulo, is not reached.
    std::vector<const bench::PeerProgram*> order;
    for (std::size_t i = 0; i < peers.size(); ++i) {
      order.push_back(&peers[(i + static_cast<std::size_t>(run - 1)) % peers.size()]);
    }
    return order;
  };
  std::map<std::string, bench::RunMedians> medians;
  RunLog run_log;
  // Each result goes to two places: the medians that fill the main table, and the log that
  // print_runs() reads run by run.
  auto record = [&](const bench::PeerProgram& peer, int run, const bench::RowRunner::Results& r) {
    medians[peer.name].add(r);
    for (const auto& [metric, m] : r) {
      run_log[metric][run][peer.name] = m;
    }
  };
  if (rows.count("rx") != 0 || rows.count("tx") != 0) {
    // When both rows are wanted, a peer plays rx and then tx before the next peer's turn, so its
    // two figures come from close together in time.
    for (int run = 1; run <= settings.throughput_runs; ++run) {
      for (const bench::PeerProgram* peer : order_of_run(run)) {
        std::cerr << "throughput run " << run << " of " << settings.throughput_runs << ": "
                  << peer->name << " ..." << std::endl;
        if (rows.count("rx") != 0) {
          record(*peer, run, runner.rx_throughput(*peer));
        }
        if (rows.count("tx") != 0) {
          record(*peer, run, runner.tx_throughput(*peer));
        }
      }
    }
  }
  if (rows.count("ports") != 0) {
    for (int run = 1; run <= settings.ports_runs; ++run) {
      for (const bench::PeerProgram* peer : order_of_run(run)) {
        for (const int count : bench::port_counts) {
          std::cerr << "ports run " << run << " of " << settings.ports_runs << ": " << peer->name
                    << ", " << count << " ports ..." << std::endl;
          record(*peer, run, runner.ports(*peer, count));
        }
      }
    }
  }

  std::vector<bench::ResultTable::Column> columns;
  bool anything_missing = false;
  for (const bench::PeerProgram& peer : peers) {
    std::cerr << "measuring " << peer.name << " ..." << std::endl;
    bench::ResultTable::Column column{peer.name, peer.ours, {}};
    auto take = [&](const bench::RowRunner::Results& results) {
      for (const auto& [metric, m] : results) {
        // A refused or unbuilt column says why in the table; anything else failed on the way,
        // and the peer's standard error tells more.
        const bool expected = m.note.rfind("refused", 0) == 0 || m.note.rfind("not built", 0) == 0;
        // The flag stays set once any cell lacks a value for an unexpected reason; at the end it
        // decides whether the scratch folder is kept. rfind with position 0 is a starts-with test.
        anything_missing = anything_missing || (!m.value && !expected);
        column.cells[metric] = m;
      }
    };
    // Throughput and ports figures were gathered above and enter as medians; operator[] creates an
    // empty entry for a peer that played neither.
    take(medians[peer.name].medians());
    if (rows.count("delay") != 0) {
      take(runner.delivery_delay(peer));
    }
    if (rows.count("idle") != 0) {
      take(runner.idle(peer));
    }
    if (rows.count("hangup") != 0) {
      take(runner.hangup(peer));
    }
    columns.push_back(std::move(column));
  }

  utsname machine{};
  uname(&machine);
  // Results go to standard output and progress to standard error, so redirecting the output
  // captures the tables alone.
  std::cout << "Serial libraries side by side on a pseudo-terminal pair; " << usable_cores()
            << " cores (" << std::thread::hardware_concurrency() << " online), " << machine.sysname
            << ' ' << machine.release << ' ' << machine.machine << "\n"
            << settings.stream_bytes << "-byte streams (median of " << settings.throughput_runs
            << " runs, the peers taking turns), " << settings.delay_samples
            << " delay samples, idle window " << settings.idle_window.count() << " ms; ports rows "
            << settings.ports_seconds << " s windows, median of " << settings.ports_runs
            << " runs\n\n";
  bench::ResultTable(std::move(columns)).print(std::cout);
  for (const bench::Metric metric : {bench::Metric::rx_throughput, bench::Metric::tx_throughput}) {
    print_runs(std::cout, peers, run_log, metric, "");
  }
  // This metric is compared with one fixed peer. If --peers leaves that name out, the ratio column
  // shows "-" and there is no mean line.
  print_runs(std::cout, peers, run_log, bench::Metric::ports64_cpu, "Boost.Asio");
  // The folder is deleted only when nothing went missing unexpectedly; otherwise its path is
  // printed so the peers' output can be read. The exit code is 0 either way.
  if (anything_missing) {
    std::cout << "peers' standard error: " << scratch << "\n";
  } else {
    std::filesystem::remove_all(scratch);
  }
  return 0;
}
