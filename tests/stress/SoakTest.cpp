// Start/stop cycles of TSerialLink against the virtual modems with traffic both ways: each cycle
// opens a port, sends "ATI3", lets bytes flow for a moment and stops with requests in flight;
// every 25th cycle on an answering modem waits for the whole reply, so the cycles are known to
// carry traffic. The third port is a chatty modem that sends RING every 200 ms unasked: its line
// is never quiet for the 250 ms read interval, so its bytes are always in flight when it stops
// (and a reply from it would wait for 2048 bytes before it is delivered). Afterwards descriptors,
// threads and local heap blocks must be back where they were. QUORVANT_SOAK_CYCLES sets the count
// (bench/stress: 10 000).
#include "common/modemsim_process.h"
#include "common/message_pump.h"
#include "common/port_map.h"
#include "support/ResourceCounts.h"
#include "support/SoakSize.h"
#include "common/watchdog.h"

#include "comm/SerialLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

namespace {

using namespace std::chrono_literals;
using quorvant::test::pump_for;
using quorvant::test::pump_until;

TEST(Soak, StartStopCyclesWithTrafficLeaveNothingBehind) {
  const int cycles = stress::soak_size("QUORVANT_SOAK_CYCLES", 300);
  quorvant::test::Watchdog dog(std::chrono::seconds(120 + cycles / 4), "start/stop soak");
  quorvant::test::PortMap map;
  ModemSim modems(QUORVANT_MODEMSIM, map.folder(),
                  {{"COM1", "rockwell"}, {"COM2", "long"}, {"COM3", "chatty"}});

  TSerialLink link(nullptr);
  link.SetBaudRate(tbr2400);
  std::string received;
  std::size_t bytes = 0;
  int hangups = 0;
  link.SetOnReceiveData([&](char* buffer, WORD length) {
    received.append(buffer, length);
    bytes += length;
  });
  link.SetOnRequestHangup([&](TObject*) { ++hangups; });

  auto cycle = [&](int i, bool wait_for_reply) {
    const TPort ports[] = {tptOne, tptTwo, tptThree};
    link.SetPort(ports[i % 3]);
    ASSERT_TRUE(link.StartComm()) << "cycle " << i;
    // The write worker takes posts once it runs; the application waits 300 ms for that, the
    // soak tries again until it does.
    ASSERT_TRUE(pump_until([&] { return link.SendData("ATI3\r", 5); }, 5s)) << "cycle " << i;
    if (wait_for_reply) {
      received.clear();
      EXPECT_TRUE(pump_until([&] { return received.find("OK\r\n") != std::string::npos; }, 10s))
          << "cycle " << i << " got: " << received;
    } else {
      pump_for(std::chrono::milliseconds(i % 5));
    }
    link.StopComm();
  };

  // The first cycle makes what lives for the process (this thread's queue and its descriptor).
  cycle(0, true);
  pump_for(50ms);
  const stress::ResourceCounts start = stress::ResourceCounts::now();
  const auto began = std::chrono::steady_clock::now();
  for (int i = 1; i <= cycles && !HasFatalFailure(); ++i) {
    cycle(i, i % 25 == 0 && i % 3 != 2);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // Blocks the read worker posted before a stop are still delivered afterwards.
  pump_for(300ms);
  const stress::ResourceCounts end = stress::ResourceCounts::settle_to(start, 10s);
  std::cout << "soak: " << cycles << " start/stop cycles in " << seconds << " s, " << bytes
            << " bytes received, " << hangups << " hang-up requests; before: " << start
            << "; after: " << end << std::endl;
  EXPECT_TRUE(end.within(start)) << "before: " << start << "; after: " << end;
  // The modems never fail, so a hang-up request can only come from a stop that lands while the
  // read worker is handling a finished read: its re-arm sees the stop and asks for a hang-up on
  // its way out. That is at most one per stop; more would mean a worker gave up on a live port.
  EXPECT_LE(hangups, cycles + 1);
  EXPECT_GT(bytes, 0u);
}

}  // namespace
