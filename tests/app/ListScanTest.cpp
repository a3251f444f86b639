// The report's probes of a port list in this process, against virtual modems (modemsim) on real
// pseudo-terminals: what the program's output cannot show. While every port is probed at once the
// process holds the two workers and the one descriptor of each open port and nothing more; a port
// that fails to open, goes away, stays silent or cannot start its workers ends its own probe and
// no other; and once the scan is over every thread and descriptor is given back. Also that a
// probe's parts are made like the window's.
#include "app/ListScan.h"
#include "app/Main.h"
#include "app/PortList.h"

#include "common/modemsim_process.h"
#include "common/port_map.h"
#include "common/wait_until.h"
#include "common/watchdog.h"

#include <win32ext/faults.h>

#include <vcl/Forms.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const bool Offscreen = [] { return setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0; }();

std::size_t Entries(const char* Folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(Folder)) {
    ++n;
  }
  return n;
}
std::size_t ThreadsNow() {
  return Entries("/proc/self/task");
}
std::size_t DescriptorsNow() {
  return Entries("/proc/self/fd");
}

class ListScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Offscreen);
    win32ext::clear_faults();
    PortIndex = 0;
    PortOpened = false;
    Pattern = NewForm<TForm1>(nullptr);
    Pattern->Timer1->SetEnabled(false);
    Application->SetOnException(
        [this](TObject*, const std::exception& E) { Escaped.emplace_back(E.what()); });
  }
  void TearDown() override {
    Application->SetOnException(nullptr);
    FreeAndNil(Pattern);
    win32ext::clear_faults();
  }

  // Runs Scan to its end, pumping the message loop; Sample runs at every turn.
  bool RunToEnd(
      TListScan& Scan, bool& Ended, const std::function<void()>& Sample = [] {}) {
    Scan.Start();
    return quorvant::test::wait_until(
        [&] {
          Sample();
          return Ended;
        },
        60s, [](std::chrono::milliseconds) { Application->HandleMessage(10); });
  }

  quorvant::test::Watchdog Dog{std::chrono::minutes(2)};
  TForm1* Pattern = nullptr;
  std::vector<std::string> Escaped;
};

std::map<std::string, std::string> Rows(const TListScan& Scan) {
  std::map<std::string, std::string> Rows;
  for (const TReportRow& Row : Scan.Rows()) {
    Rows[Row.Port] = Row.Ati3Cell + "|" + Row.Ath3Cell;
  }
  return Rows;
}

TEST_F(ListScanTest, AllAtOnceHoldsTwoWorkersAndADescriptorAPortAndGivesThemBack) {
  // 16 answering and silent ports, one that hangs up in the middle of its probe, one with no
  // device at all.
  constexpr int Pool = 16;
  std::map<std::string, std::string> Profiles;
  for (int n = 1; n <= Pool; ++n) {
    Profiles["COM" + std::to_string(n)] = n % 2 == 1 ? "rockwell" : "silent";
  }
  Profiles["COM17"] = "hangup";
  std::set<std::string> Linked;
  for (const auto& [Com, Profile] : Profiles) {
    Linked.insert(Com);
  }
  quorvant::test::PortMap Map(Linked);
  ModemSim Modems(MODEMSIM, Map.folder(), Profiles);
  std::vector<TPort> Ports;
  for (unsigned n = 1; n <= 18; ++n) {
    Ports.push_back(static_cast<TPort>(n));
  }

  // The first scan starts what lives as long as the process (the serial layer's one I/O thread),
  // so the count to come back to is taken after it.
  {
    bool Ended = false;
    TListScan WarmUp(*Pattern, {tptOne}, true, 0, [&] { Ended = true; });
    ASSERT_TRUE(RunToEnd(WarmUp, Ended));
  }
  const std::size_t Threads = ThreadsNow();
  const std::size_t Descriptors = DescriptorsNow();

  bool Ended = false;
  std::size_t MostThreads = 0;
  std::size_t MostDescriptors = 0;
  {
    TListScan Scan(*Pattern, Ports, true, 0, [&] { Ended = true; });
    ASSERT_TRUE(RunToEnd(Scan, Ended, [&] {
      MostThreads = std::max(MostThreads, ThreadsNow());
      MostDescriptors = std::max(MostDescriptors, DescriptorsNow());
    }));
    EXPECT_TRUE(Scan.Stopped().empty());
    EXPECT_TRUE(Escaped.empty());
    std::map<std::string, std::string> Expected;
    for (int n = 1; n <= Pool; ++n) {
      Expected["COM" + std::to_string(n)] = n % 2 == 1 ? "V3.000-V90_2M_DLS|ERROR" : "|";
    }
    Expected["COM17"] = "HANGUP-MODEM V1.0|";
    Expected["COM18"] = "NO Response|NO Response";
    EXPECT_EQ(Rows(Scan), Expected);
  }

  // Seventeen ports were open at once: their two workers each, and a descriptor each for the
  // device (the serial layer may add one more per port for its own wake-ups), and no more.
  constexpr std::size_t Opened = Pool + 1;
  EXPECT_GE(MostThreads, Threads + 2 * Opened) << "the ports were not probed at the same time";
  EXPECT_LE(MostThreads, Threads + 2 * Opened + 2);
  EXPECT_GE(MostDescriptors, Descriptors + Opened);
  EXPECT_LE(MostDescriptors, Descriptors + 2 * Opened + 2);
  // Everything back, once the ended workers have left /proc.
  EXPECT_TRUE(quorvant::test::wait_until([&] { return ThreadsNow() == Threads; }, 10s))
      << ThreadsNow() << " threads, " << Threads << " before";
  EXPECT_EQ(DescriptorsNow(), Descriptors);
}

TEST_F(ListScanTest, APortWhoseWorkerCannotStartStopsOnlyItsOwnProbe) {
  std::map<std::string, std::string> Profiles = {
      {"COM1", "rockwell"}, {"COM2", "hcf"}, {"COM3", "rockwell"}, {"COM4", "hcf"}};
  quorvant::test::PortMap Map({"COM1", "COM2", "COM3", "COM4"});
  ModemSim Modems(MODEMSIM, Map.folder(), Profiles);
  bool Ended = false;
  TListScan Scan(*Pattern, {tptOne, tptTwo, tptThree, tptFour}, true, 0, [&] { Ended = true; });
  // Whichever port opens first cannot start its read worker.
  win32ext::fail_next("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
  ASSERT_TRUE(RunToEnd(Scan, Ended));
  ASSERT_EQ(Scan.Stopped().size(), 1u);
  EXPECT_EQ(Escaped.size(), 1u);
  const std::string Stopped = PortName(Scan.Stopped().front());
  for (const auto& [Port, Cells] : Rows(Scan)) {
    const std::string Answer =
        Port == "COM1" || Port == "COM3" ? "V3.000-V90_2M_DLS|ERROR" : "2.1.2.127|ERROR";
    EXPECT_EQ(Cells, Port == Stopped ? "|" : Answer) << Port;
  }
}

TEST_F(ListScanTest, AtMostMaxAtOnceProbesRunTogether) {
  std::map<std::string, std::string> Profiles = {
      {"COM1", "rockwell"}, {"COM2", "rockwell"}, {"COM3", "rockwell"}};
  quorvant::test::PortMap Map({"COM1", "COM2", "COM3"});
  ModemSim Modems(MODEMSIM, Map.folder(), Profiles);
  bool Ended = false;
  const std::size_t Threads = ThreadsNow();
  std::size_t MostThreads = 0;
  TListScan Scan(*Pattern, {tptOne, tptTwo, tptThree}, true, 2, [&] { Ended = true; });
  const auto Start = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunToEnd(Scan, Ended, [&] { MostThreads = std::max(MostThreads, ThreadsNow()); }));
  // Two ports' workers at a time (and the I/O thread), and the third port after the first two.
  EXPECT_LE(MostThreads, Threads + 2 * 2 + 1);
  EXPECT_GE(std::chrono::steady_clock::now() - Start, 4s);
  for (const auto& [Port, Cells] : Rows(Scan)) {
    EXPECT_EQ(Cells, "V3.000-V90_2M_DLS|ERROR") << Port;
  }
}

// Every published setting of the window's link but the port is the probe's link's too (the memo's
// size and font show in the rows of wrapping replies, tests/e2e/AllAtOnceTest.cpp). A setting
// added to the link and not copied fails here.
TEST_F(ListScanTest, AProbesPartsAreMadeLikeTheWindows) {
  TPortListProbe Probe(nullptr, *Pattern, {static_cast<TPort>(42)}, TPortListProbe::owTimer);
  const TMetaClass& Link = TSerialLink::ClassInfo();
  for (const TPropInfo* Property : Link.Properties()) {
    if (Property->Kind == tkMethod || Property->Name == "Port" || Property->Name == "Name" ||
        Property->Name == "CommsLogFileName") {
      continue;
    }
    EXPECT_EQ(Property->Store(Probe.Comm()).has_value(),
              Property->Store(*Pattern->Comm1).has_value())
        << Property->Name;
    if (const auto Value = Property->Store(Probe.Comm())) {
      EXPECT_EQ(Value->Integer, Property->Store(*Pattern->Comm1)->Integer) << Property->Name;
      EXPECT_EQ(Value->Text, Property->Store(*Pattern->Comm1)->Text) << Property->Name;
      EXPECT_EQ(Value->Items, Property->Store(*Pattern->Comm1)->Items) << Property->Name;
    }
  }
  EXPECT_FALSE(Probe.Comm().OnRequestHangup()) << "the window leaves it unassigned";
  EXPECT_EQ(Probe.Port(0), static_cast<TPort>(42));
}

}  // namespace
