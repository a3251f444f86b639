// quorvant-bench-peers: TSerialLink side by side with the serial libraries users would pick
// instead, the same work on the same kind of pseudo-terminal pair, printed as one table.
//
//   quorvant-bench-peers [--quick] [--rows rx,tx,delay,idle,hangup] [--peers NAME,...]
//                        [--python PATH]
#include "PeerProgram.h"
#include "ResultTable.h"
#include "RowRunner.h"

#include <sched.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef QUORVANT_BENCH_PYTHON
#define QUORVANT_BENCH_PYTHON "/usr/bin/python3"
#endif

namespace {

std::set<std::string> split(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    out.insert(item);
  }
  return out;
}

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return CPU_COUNT(&set);
  }
  return static_cast<int>(std::thread::hardware_concurrency());
}

int usage() {
  std::cerr << "usage: quorvant-bench-peers [--quick] [--rows rx,tx,delay,idle,hangup] "
               "[--peers NAME,...] [--python PATH]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bench::RowSettings settings;
  std::set<std::string> rows = {"rx", "tx", "delay", "idle", "hangup"};
  std::set<std::string> wanted;
  std::string python = QUORVANT_BENCH_PYTHON;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--quick") {
      settings.stream_bytes = 4 * 1024 * 1024;
      settings.delay_samples = 20;
      settings.idle_window = std::chrono::milliseconds(3000);
    } else if (arg == "--rows" && has_value) {
      rows = split(argv[++i]);
    } else if (arg == "--peers" && has_value) {
      wanted = split(argv[++i]);
    } else if (arg == "--python" && has_value) {
      python = argv[++i];
    } else {
      return usage();
    }
  }

  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::array<char, 64> scratch_template{};
  std::snprintf(scratch_template.data(), scratch_template.size(), "/tmp/quorvant-bench-XXXXXX");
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

  // The throughput runs take turns across the peers; every other row runs once per peer.
  std::map<std::string, bench::RunMedians> rx;
  std::map<std::string, bench::RunMedians> tx;
  if (rows.count("rx") != 0 || rows.count("tx") != 0) {
    for (int run = 1; run <= settings.throughput_runs; ++run) {
      for (const bench::PeerProgram& peer : peers) {
        std::cerr << "throughput run " << run << " of " << settings.throughput_runs << ": "
                  << peer.name << " ..." << std::endl;
        if (rows.count("rx") != 0) {
          rx[peer.name].add(runner.rx_throughput(peer));
        }
        if (rows.count("tx") != 0) {
          tx[peer.name].add(runner.tx_throughput(peer));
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
        anything_missing = anything_missing || (!m.value && !expected);
        column.cells[metric] = m;
      }
    };
    if (rows.count("rx") != 0) {
      take(rx[peer.name].medians());
    }
    if (rows.count("tx") != 0) {
      take(tx[peer.name].medians());
    }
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
  std::cout << "Serial libraries side by side on a pseudo-terminal pair; " << usable_cores()
            << " cores (" << std::thread::hardware_concurrency() << " online), " << machine.sysname
            << ' ' << machine.release << ' ' << machine.machine << "\n"
            << settings.stream_bytes << "-byte streams (median of " << settings.throughput_runs
            << " runs, the peers taking turns), " << settings.delay_samples
            << " delay samples, idle window " << settings.idle_window.count() << " ms\n\n";
  bench::ResultTable(std::move(columns)).print(std::cout);
  if (anything_missing) {
    std::cout << "peers' standard error: " << scratch << "\n";
  } else {
    std::filesystem::remove_all(scratch);
  }
  return 0;
}
