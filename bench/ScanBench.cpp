// A full scan, timed from the outside: the wall time of quorvant-report, from starting the
// process to its exit, against the budget the probe's timers set. Each COM name points nowhere
// or at a virtual modem (tools/modemsim) in a private COM port map.
//
// The budget: every port that cannot be opened costs one Timer1 interval (100 ms); every port
// that opens costs 2200 ms (Timer1 100 ms, the busy wait 300 ms, Timer3 800 ms, Timer2 1000 ms);
// a ninth Timer1 tick (100 ms) ends the scan. So 0.9 s with no ports, 9.3 s with four answering
// ports and four absent ones. What the process adds on top (starting Qt, loading the form,
// opening and closing the ports) shows as the overhead.
//
//   bench_scan [RUNS]     RUNS per case, 3 unless given
#include "common/child_process.h"
#include "common/modemsim_process.h"
#include "common/port_map.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

using quorvant::test::PortMap;

using Clock = std::chrono::steady_clock;

struct Case {
  const char* name;
  std::map<std::string, std::string> modems;
};

double ScanSeconds(const PortMap& map) {
  const auto start = Clock::now();
  ChildProcess report(QUORVANT_REPORT, {}, {{"QUORVANT_PORTS", map.folder()}});
  std::string output;
  const auto status = report.finish(std::chrono::seconds(120), &output);
  const auto end = Clock::now();
  if (!status || *status != 0) {
    std::fprintf(stderr, "bench_scan: quorvant-report failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char* argv[]) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::vector<Case> cases = {
      {"no ports", {}},
      {"four answering ports",
       {{"COM1", "rockwell"}, {"COM3", "hcf"}, {"COM5", "wavecom"}, {"COM7", "simcom"}}},
  };
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("%-22s %5s %9s %9s %9s %9s %9s %8s\n", "case", "runs", "budget s", "mean s", "min s",
              "max s", "over ms", "ratio");
  for (const Case& c : cases) {
    std::set<std::string> linked;
    for (const auto& [com, profile] : c.modems) {
      linked.insert(com);
    }
    PortMap map(linked);
    std::unique_ptr<ModemSim> modems;
    if (!c.modems.empty()) {
      modems = std::make_unique<ModemSim>(MODEMSIM, map.folder(), c.modems);
    }
    const int answering = static_cast<int>(c.modems.size());
    const double budget = answering * 2.2 + (8 - answering) * 0.1 + 0.1;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
      times.push_back(ScanSeconds(map));
    }
    const double mean = std::accumulate(times.begin(), times.end(), 0.0) / runs;
    std::printf("%-22s %5d %9.3f %9.3f %9.3f %9.3f %9.1f %8.4f\n", c.name, runs, budget, mean,
                *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), (mean - budget) * 1000.0,
                mean / budget);
  }
  return 0;
}
