// The full probe scan repeated in one process against the virtual modems (four answering ports,
// four that do not open): every scan must give the same eight rows as the first, and the process
// must hold no more than after the first. QUORVANT_SOAK_SCANS sets the count (bench/stress: 50).
#include "support/FormBench.h"
#include "common/modemsim_process.h"
#include "common/port_map.h"
#include "support/ResourceCounts.h"
#include "support/SoakSize.h"
#include "common/watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

namespace {

using namespace std::chrono_literals;

TEST(ScanSoak, EveryScanGivesTheSameEightRows) {
  const int scans = stress::soak_size("QUORVANT_SOAK_SCANS", 2);
  quorvant::test::Watchdog dog(std::chrono::seconds(60 + 30 * scans), "repeated scans");
  quorvant::test::PortMap map;
  ModemSim modems(QUORVANT_MODEMSIM, map.folder(),
                  {{"COM1", "rockwell"}, {"COM3", "hcf"}, {"COM5", "wavecom"}, {"COM7", "long"}});
  stress::FormBench bench;
  ASSERT_TRUE(bench.pump_until([&] { return bench.scan_over(); }, 60s));
  const stress::Grid first = bench.grid();
  for (const int k : {2, 4, 6, 8}) {
    EXPECT_EQ(first[static_cast<std::size_t>(k - 1)].first, "NO Response");
  }
  EXPECT_NE(first[0].first, "NO Response");
  const stress::ResourceCounts start = stress::ResourceCounts::now();
  const auto began = std::chrono::steady_clock::now();
  int same = 1;
  for (int scan = 2; scan <= scans; ++scan) {
    bench.form().Panel10Click(nullptr);  // a click on "COM Port": clear the grid, scan again
    ASSERT_TRUE(bench.pump_until([&] { return bench.scan_over(); }, 60s)) << "scan " << scan;
    EXPECT_EQ(bench.grid(), first) << "scan " << scan;
    same += bench.grid() == first ? 1 : 0;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const stress::ResourceCounts end = stress::ResourceCounts::settle_to(start, 10s);
  std::cout << "scans: " << scans << " full scans, " << same << " with the first scan's rows, "
            << (scans > 1 ? seconds / (scans - 1) : 0.0)
            << " s per rescan; after the first: " << start << "; at the end: " << end << std::endl;
  EXPECT_TRUE(end.within(start)) << "after the first: " << start << "; at the end: " << end;
}

}  // namespace
