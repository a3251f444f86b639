// Full scans, timed from the outside: the wall time and the CPU time of quorvant-report, from
// starting the process to its exit, against the budget the probe's timers set. Each COM name
// points nowhere or at a virtual modem (tools/modemsim) in a private COM port map.
//
// The budget, one port after another (the window's scan, and --ports for other lists): every port
// that cannot be opened costs one Timer1 interval (100 ms); every port that opens costs 2200 ms
// (Timer1 100 ms, the busy wait 300 ms, Timer3 800 ms, Timer2 1000 ms); a last Timer1 tick
// (100 ms) ends the scan. So 0.9 s for eight absent ports, 17.7 s for eight answering ones, 141 s
// for 64. All at once (--all-at-once) every port runs that sequence at the same time: the budget
// is one port's, 2.3 s when any answers, 0.2 s when none does. What the process adds on top
// (starting Qt, loading the form, opening and closing the ports, the probes' own cost when many
// share the thread) shows as the overhead. The all-at-once targets: 64 answering ports within
// 1.15 times one answering port's 2.2 s, 256 within 1.3 times, and under 0.5 s of CPU for 64.
//
//   bench_scan [--runs N] [--sequential-up-to PORTS] [--ports 8,64,256]
//     --runs N                   runs of each case (3 unless given)
//     --sequential-up-to PORTS   time the one-after-another scans only up to this many ports
//                                (the others print their budget alone); 256 unless given, which
//                                takes about 20 minutes for those rows
//     --ports LIST               the pool sizes (8,64,256 unless given)
#include "common/child_process.h"
#include "common/modemsim_process.h"
#include "common/port_map.h"

#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quorvant::test::PortMap;

using Clock = std::chrono::steady_clock;

enum class Answering { kAll, kHalf, kNone };

const char* AnsweringName(Answering answering) {
  switch (answering) {
    case Answering::kAll:
      return "all";
    case Answering::kHalf:
      return "half";
    case Answering::kNone:
      return "none";
  }
  return "?";
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

double CpuSeconds(const rusage& usage) {
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One run of quorvant-report: its wall time, and its CPU time (the children reaped during the run
// are the report alone; modemsim is reaped after the case).
Timing RunReport(const PortMap& map, const std::vector<std::string>& arguments, int ports) {
  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);
  const auto start = Clock::now();
  // What the report says on its standard error is kept apart, so that the table stays readable.
  ChildProcess report(QUORVANT_REPORT, arguments, {{"QUORVANT_PORTS", map.folder()}},
                      map.file("report-errors"));
  std::string output;
  const auto status = report.finish(std::chrono::minutes(20), &output);
  const auto end = Clock::now();
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  if (!status || *status != 0 || std::count(output.begin(), output.end(), '\n') != ports) {
    std::fprintf(stderr, "bench_scan: quorvant-report failed\n%s", output.c_str());
    std::exit(1);
  }
  return {std::chrono::duration<double>(end - start).count(),
          CpuSeconds(after) - CpuSeconds(before)};
}

void PrintRow(int ports, Answering answering, const char* mode, double budget,
              const std::vector<Timing>& timings, double target) {
  std::printf("%5d %-5s %-12s %9.2f", ports, AnsweringName(answering), mode, budget);
  if (timings.empty()) {
    std::printf(" %9s %9s %9s %9s %8s %8s\n", "-", "-", "-", "-", "-", "skipped");
    return;
  }
  double wall = 0;
  double cpu = 0;
  double worst = 0;
  for (const Timing& t : timings) {
    wall += t.wall;
    cpu += t.cpu;
    worst = std::max(worst, t.wall);
  }
  wall /= static_cast<double>(timings.size());
  cpu /= static_cast<double>(timings.size());
  std::printf(" %9.3f %9.3f %9.1f %9.3f %8.3f", wall, worst, (wall - budget) * 1000.0, cpu,
              wall / budget);
  if (target > 0) {
    std::printf(" %5.2f %s", target, worst <= target ? "met" : "MISSED");
  }
  std::printf("\n");
}

std::vector<int> ParseSizes(const std::string& text) {
  std::vector<int> sizes;
  std::istringstream items(text);
  for (std::string item; std::getline(items, item, ',');) {
    sizes.push_back(std::clamp(std::atoi(item.c_str()), 1, 256));
  }
  return sizes;
}

}  // namespace

int main(int argc, char* argv[]) {
  int runs = 3;
  int sequential_up_to = 256;
  std::vector<int> sizes = {8, 64, 256};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (std::strcmp(argv[i], "--sequential-up-to") == 0) {
      sequential_up_to = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--ports") == 0) {
      sizes = ParseSizes(argv[i + 1]);
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("%5s %-5s %-12s %9s %9s %9s %9s %9s %8s %5s\n", "ports", "ans.", "mode", "budget s",
              "mean s", "worst s", "over ms", "cpu s", "ratio", "target");
  for (const int ports : sizes) {
    for (const Answering answering : {Answering::kAll, Answering::kHalf, Answering::kNone}) {
      // Odd ports answer when half do; the others have no device.
      std::map<std::string, std::string> modems;
      for (int n = 1; n <= ports; ++n) {
        if (answering == Answering::kAll || (answering == Answering::kHalf && n % 2 == 1)) {
          modems["COM" + std::to_string(n)] = "rockwell";
        }
      }
      std::set<std::string> linked;
      for (const auto& [com, profile] : modems) {
        linked.insert(com);
      }
      PortMap map(linked);
      std::unique_ptr<ModemSim> sim;
      if (!modems.empty()) {
        sim = std::make_unique<ModemSim>(MODEMSIM, map.folder(), modems);
      }
      const int open = static_cast<int>(modems.size());
      const std::string list = "COM1-COM" + std::to_string(ports);

      const double sequential_budget = open * 2.2 + (ports - open) * 0.1 + 0.1;
      std::vector<Timing> sequential;
      if (ports <= sequential_up_to) {
        for (int i = 0; i < runs; ++i) {
          sequential.push_back(RunReport(map, {"--ports", list}, ports));
        }
      }
      PrintRow(ports, answering, "one by one", sequential_budget, sequential, 0);

      const double all_budget = (open > 0 ? 2.2 : 0.1) + 0.1;
      std::vector<Timing> all;
      for (int i = 0; i < runs; ++i) {
        all.push_back(RunReport(map, {"--ports", list, "--all-at-once"}, ports));
      }
      const double target = answering != Answering::kAll ? 0
                            : ports >= 256               ? 1.3 * 2.2
                            : ports >= 64                ? 1.15 * 2.2
                                                         : 0;
      PrintRow(ports, answering, "all at once", all_budget, all, target);
    }
  }
  return 0;
}
