// Faults under a running TSerialLink: the far end closing in the middle of a read and of a
// write, the pseudo-terminal going between StartComm and the first SendData, a flood, and a write
// that never completes. In every case: no crash, no hang, the owner told through OnRequestHangup
// where a worker gives up, the stop done without ending a worker by force, and nothing left
// behind. A scripted device that vanishes, and a worker that cannot be created (half open), are
// the lifecycle tests' (SerialLinkLifecycleTest).
#include "support/ResourceCounts.h"
#include "support/SoakSize.h"
#include "common/message_pump.h"
#include "common/port_map.h"
#include "common/pty_pair.h"
#include "common/watchdog.h"
#include "common/whole_file.h"

#include "comm/SerialLink.h"

#include <scripted_device.h>
#include <win32ext/faults.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using quorvant::test::pump_for;
using quorvant::test::pump_until;

// One component on this thread, on COM1 of a private map, logging to a file of the map so the
// test can tell how each worker ended.
class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32ext::clear_faults();
    link.SetPort(tptOne);
    link.SetBaudRate(tbr115200);
    link.SetOnReceiveData([this](char* buffer, WORD length) { received.append(buffer, length); });
    link.SetOnRequestHangup([this](TObject*) { ++hangups; });
    // This thread's queue lives for the process; make it before the counts are taken.
    pump_for(1ms);
    start = stress::ResourceCounts::now();
  }
  void TearDown() override {
    link.StopComm();
    win32ext::clear_faults();
    pump_for(50ms);
    const stress::ResourceCounts end = stress::ResourceCounts::settle_to(start, 10s);
    EXPECT_TRUE(end.within(start)) << "before: " << start << "; after: " << end;
  }

  void log_to_file() { link.SetCommsLogFileName(map.file("comms.log")); }
  std::string log() const { return quorvant::test::read_whole_file(map.file("comms.log")); }
  void expect_no_forced_end() const {
    const std::string text = log();
    EXPECT_EQ(text.find("not exiting"), std::string::npos) << text;
  }
  bool send_when_taken(const std::string& bytes) {
    return pump_until([&] { return link.SendData(bytes.data(), static_cast<WORD>(bytes.size())); },
                      5s);
  }

  quorvant::test::PortMap map;
  TSerialLink link{nullptr};
  std::string received;
  int hangups = 0;
  stress::ResourceCounts start;
};

TEST_F(FaultTest, FarEndClosedMidReadAsksForAHangUp) {
  quorvant::test::Watchdog dog(60s, "far end closed mid-read");
  quorvant::test::PtyPair far(quorvant::test::PtyPair::Line::raw);
  map.link("COM1", far.slave_path());
  log_to_file();
  ASSERT_TRUE(link.StartComm());
  ASSERT_TRUE(send_when_taken("ATI3\r"));
  ASSERT_EQ(far.read(5, 5s), "ATI3\r");
  // Part of a reply, then the line goes: the read is pending with bytes in its buffer and its
  // interval timer running.
  ASSERT_EQ(far.write("\r\n56000", 1s), 7u);
  pump_for(20ms);
  far.close();
  EXPECT_TRUE(pump_until([&] { return hangups > 0; }, 10s));
  link.StopComm();
  expect_no_forced_end();
}

TEST_F(FaultTest, FarEndClosedMidWriteAsksForAHangUp) {
  quorvant::test::Watchdog dog(60s, "far end closed mid-write");
  quorvant::test::PtyPair far(quorvant::test::PtyPair::Line::raw);
  map.link("COM1", far.slave_path());
  log_to_file();
  ASSERT_TRUE(link.StartComm());
  // More than a pseudo-terminal holds while nobody reads it: a write stays pending.
  const std::string block(2048, 'w');
  ASSERT_TRUE(send_when_taken(block));
  for (int i = 0; i < 63; ++i) {
    ASSERT_TRUE(link.SendData(block.data(), static_cast<WORD>(block.size())));
  }
  pump_for(200ms);
  far.close();
  EXPECT_TRUE(pump_until([&] { return hangups > 0; }, 10s));
  link.StopComm();
  expect_no_forced_end();
}

TEST_F(FaultTest, PseudoTerminalGoneBeforeTheFirstSend) {
  quorvant::test::Watchdog dog(60s, "pseudo-terminal gone before the first SendData");
  auto far = std::make_unique<quorvant::test::PtyPair>(quorvant::test::PtyPair::Line::raw);
  map.link("COM1", far->slave_path());
  ASSERT_TRUE(link.StartComm());
  far.reset();
  pump_until([&] { return link.SendData("ATI3\r", 5); }, 1s);
  EXPECT_TRUE(pump_until([&] { return hangups > 0; }, 10s));
  link.StopComm();
}

TEST_F(FaultTest, AWriteThatNeverCompletesIsStoppedByThePurge) {
  quorvant::test::Watchdog dog(60s, "write that never completes");
  win32ext::ScriptedDevice device;
  ASSERT_TRUE(device.link_as("COM1"));
  device.hold_writes(true);
  log_to_file();
  ASSERT_TRUE(link.StartComm());
  ASSERT_TRUE(send_when_taken("ATI3\r"));
  ASSERT_TRUE(pump_until(
      [&] {
        for (const auto& call : device.calls()) {
          if (call.call == "WriteFile") {
            return true;
          }
        }
        return false;
      },
      5s));
  // StopComm's purge of the transmit side aborts the held write; the write worker ends on its
  // own rather than after the 10 s wait.
  link.StopComm();
  expect_no_forced_end();
  EXPECT_NE(log().find("Closing Write Thread"), std::string::npos);
}

TEST_F(FaultTest, AFloodIsDeliveredWhole) {
  const int seconds = stress::soak_size("QUORVANT_FLOOD_SECONDS", 3);
  quorvant::test::Watchdog dog(std::chrono::seconds(60 + 2 * seconds), "flood");
  quorvant::test::PtyPair far(quorvant::test::PtyPair::Line::raw);
  map.link("COM1", far.slave_path());
  ASSERT_TRUE(link.StartComm());
  std::atomic<bool> flooding{true};
  std::atomic<std::size_t> sent{0};
  std::thread sender([&] {
    std::string chunk(4096, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      chunk[i] = static_cast<char>(i % 251);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      sent += far.write(chunk, 1s);
    }
    flooding = false;
  });
  std::size_t counted = 0;
  link.SetOnReceiveData([&](char*, WORD length) { counted += length; });
  // The flood ends, then the last partial read completes 250 ms after the last byte.
  const bool whole = pump_until([&] { return !flooding && counted == sent; },
                                std::chrono::seconds(30 + 2 * seconds));
  sender.join();
  std::cout << "flood: " << sent << " bytes in " << seconds << " s, " << counted << " delivered"
            << std::endl;
  EXPECT_TRUE(whole) << counted << " of " << sent << " bytes delivered";
  EXPECT_EQ(hangups, 0);
  link.StopComm();
}

}  // namespace
