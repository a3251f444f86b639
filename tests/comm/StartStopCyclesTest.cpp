// A thousand start/stop cycles with traffic both ways on a pseudo-terminal leave no file
// descriptor, thread, Win32 handle (the device, the stop event, the workers' events and thread
// handles) or hand-over block behind.
#include "comm/SerialLink.h"

#include "common/wait_until.h"
#include "support/CommTestSupport.h"

#include <gtest/gtest.h>
#include <win32ext/observation.h>

#include <string>

namespace {

using namespace std::chrono_literals;

TEST(StartStopCyclesTest, AThousandCyclesWithTrafficLeaveNothingBehind) {
  commtest::Watchdog Dog(600s, "start/stop cycles");
  commtest::PortMap Map;
  commtest::PtyPair Pty;
  Map.link("COM1", Pty.slave_path());
  std::string Received;
  TSerialLink Link(nullptr);
  Link.SetPort(tptOne);
  Link.SetOnReceiveData(
      [&Received](char* Buffer, WORD Length) { Received.append(Buffer, Length); });

  // One cycle first, so that what the layers create once per process (the main thread's queue,
  // the clock) is in the baseline.
  auto Cycle = [&](int Index) {
    ASSERT_TRUE(Link.StartComm()) << "cycle " << Index;
    const std::string Out = "cycle " + std::to_string(Index) + "\r";
    // The write worker refuses posts until it takes messages; the owner retries instead of waiting
    // a fixed time.
    ASSERT_TRUE(quorvant::test::wait_until(
        [&] { return Link.SendData(Out.data(), static_cast<WORD>(Out.size())); }, 10s))
        << "cycle " << Index;
    ASSERT_EQ(Pty.read(Out.size(), 10s), Out) << "cycle " << Index;
    // A full read buffer completes the read at once, without the 250 ms quiet time.
    const std::string In(2048, static_cast<char>('a' + Index % 26));
    Received.clear();
    Pty.write(In);
    ASSERT_TRUE(commtest::PumpUntil([&] { return Received.size() >= In.size(); }, 10s))
        << "cycle " << Index << " got " << Received.size();
    ASSERT_EQ(Received, In);
    Link.StopComm();
    commtest::PumpPending();
  };
  Cycle(0);
  if (HasFatalFailure()) {
    return;
  }
  const int Fds = commtest::OpenDescriptorCount();
  const int Threads = commtest::ThreadCount();
  const long Blocks = win32ext::local_blocks_outstanding();
  const long Handles = commtest::HandleCount();

  for (int Index = 1; Index <= 1000; ++Index) {
    Cycle(Index);
    if (HasFatalFailure()) {
      return;
    }
    // Checked per cycle too, so a leak names the first cycle that left a handle open.
    ASSERT_EQ(commtest::HandleCount(), Handles) << "cycle " << Index;
  }
  EXPECT_EQ(commtest::OpenDescriptorCount(), Fds);
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Blocks);
  EXPECT_EQ(commtest::HandleCount(), Handles);
  // A worker's handle is signalled as its body returns; the OS thread is gone a moment later.
  EXPECT_TRUE(commtest::PumpUntil([&] { return commtest::ThreadCount() <= Threads; }, 10s))
      << commtest::ThreadCount() << " threads, " << Threads << " before";
}

}  // namespace
