// The pacer: bytes leave only when their frames have crossed the line.

#include "Pacer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;
using modemsim::Emission;
using modemsim::Pacer;

// Runs a Pacer on made-up time points, so nothing sleeps and each deadline can be checked to the
// nanosecond. Push queues an emission at a given moment, Take shows what is due by now, Consume
// removes what the line accepted, and NextDue tells when to look again. The time per byte is
// passed on each call, which lets the speed change midway. At 2400 baud it is ten bits, 4,166,666
// ns after the integer division.
constexpr Pacer::Clock::duration kByte2400 = std::chrono::nanoseconds(1'000'000'000LL * 10 / 2400);

// Everything the pacer hands over at `now`, consumed as a line would take it.
std::string Drain(Pacer& pacer, Pacer::Clock::time_point now, Pacer::Clock::duration byte_time) {
  std::string out;
  for (;;) {
    // Take alone removes nothing, so without the Consume below this loop would not end. A hang-up
    // carries no bytes and therefore ends it unreported.
    const Pacer::Due due = pacer.Take(now, byte_time);
    if (due.bytes.empty()) {
      return out;
    }
    out += due.bytes;
    pacer.Consume(due.bytes.size(), byte_time);
  }
}

TEST(Pacer, FortyBytesAt2400BaudTakeTheirLineTime) {
  Pacer pacer;
  const auto t0 = Pacer::Clock::time_point{} + 1h;
  pacer.Push(Emission{std::string(40, 'x')}, t0);
  // A byte is due when its last bit is across, one byte time after the start, not at the start.
  EXPECT_EQ(pacer.NextDue(kByte2400), t0 + kByte2400);
  EXPECT_EQ(Drain(pacer, t0 + kByte2400 - 1ns, kByte2400), "");
  // Ten and a half byte times release ten bytes, as half a byte does not count.
  EXPECT_EQ(Drain(pacer, t0 + kByte2400 * 10 + kByte2400 / 2, kByte2400).size(), 10u);
  // One nanosecond short of 40 byte times, 39 bytes are across; ten were taken before, which
  // leaves 29.
  EXPECT_EQ(Drain(pacer, t0 + kByte2400 * 40 - 1ns, kByte2400).size(), 29u);
  EXPECT_EQ(Drain(pacer, t0 + kByte2400 * 40, kByte2400).size(), 1u);
  EXPECT_TRUE(pacer.Empty());
  EXPECT_GE(kByte2400 * 40, 160ms);
}

TEST(Pacer, AGapIdlesTheLineAfterTheBytesBefore) {
  Pacer pacer;
  const auto t0 = Pacer::Clock::time_point{} + 1h;
  pacer.Push(Emission{"ab"}, t0);
  pacer.Push(Emission{"cd", 400ms}, t0);
  EXPECT_EQ(Drain(pacer, t0 + kByte2400 * 2, kByte2400), "ab");
  // The gap starts when "ab" has crossed the line, not when "cd" was queued.
  const auto second_start = t0 + kByte2400 * 2 + 400ms;
  EXPECT_EQ(pacer.NextDue(kByte2400), second_start + kByte2400);
  EXPECT_EQ(Drain(pacer, second_start, kByte2400), "");
  EXPECT_EQ(Drain(pacer, second_start + kByte2400 * 2, kByte2400), "cd");
}

TEST(Pacer, AnIdleLineStartsFromTheMomentBytesAreQueued) {
  Pacer pacer;
  const auto t0 = Pacer::Clock::time_point{} + 1h;
  pacer.Push(Emission{"a"}, t0);
  EXPECT_EQ(Drain(pacer, t0 + 10s, kByte2400), "a");
  pacer.Push(Emission{"b"}, t0 + 20s);
  // The idle seconds since "a" give no credit: "b" needs its full byte time from the push.
  EXPECT_EQ(Drain(pacer, t0 + 20s, kByte2400), "");
  EXPECT_EQ(Drain(pacer, t0 + 20s + kByte2400, kByte2400), "b");
}

TEST(Pacer, ASpeedChangeAppliesToTheBytesStillToGo) {
  Pacer pacer;
  const auto t0 = Pacer::Clock::time_point{} + 1h;
  pacer.Push(Emission{std::string(10, 'x')}, t0);
  EXPECT_EQ(Drain(pacer, t0 + kByte2400 * 5, kByte2400).size(), 5u);
  const auto fast = kByte2400 / 4;
  // The five remaining bytes are timed at the new speed from where the first five ended.
  EXPECT_EQ(Drain(pacer, t0 + kByte2400 * 5 + fast * 5, fast).size(), 5u);
  EXPECT_TRUE(pacer.Empty());
}

TEST(Pacer, AHangupFallsDueOnceEverythingBeforeItIsOutAndItsGapHasPassed) {
  Pacer pacer;
  const auto t0 = Pacer::Clock::time_point{} + 1h;
  pacer.Push(Emission{"ok"}, t0);
  pacer.Push(Emission{{}, 200ms, true}, t0);
  EXPECT_FALSE(pacer.Take(t0 + 1s, kByte2400).hangup);  // "ok" is not out yet
  EXPECT_EQ(Drain(pacer, t0 + 1s, kByte2400), "ok");
  // The gap counts from the moment "ok" was across, two byte times in, although it was collected
  // only after a second.
  const auto out_at = t0 + kByte2400 * 2;
  EXPECT_EQ(pacer.NextDue(kByte2400), out_at + 200ms);
  EXPECT_FALSE(pacer.Take(out_at + 199ms, kByte2400).hangup);
  EXPECT_TRUE(pacer.Take(out_at + 200ms, kByte2400).hangup);
}

TEST(Pacer, PartlyTakenBytesStayQueued) {
  Pacer pacer;
  const auto t0 = Pacer::Clock::time_point{} + 1h;
  pacer.Push(Emission{"abcdef"}, t0);
  const Pacer::Due due = pacer.Take(t0 + kByte2400 * 6, kByte2400);
  EXPECT_EQ(due.bytes, "abcdef");
  pacer.Consume(2, kByte2400);  // the line took only two
  // The four bytes left are still due at the same moment, since their line time has already
  // passed.
  EXPECT_EQ(pacer.Take(t0 + kByte2400 * 6, kByte2400).bytes, "cdef");
  pacer.Clear();
  EXPECT_TRUE(pacer.Empty());
  EXPECT_FALSE(pacer.NextDue(kByte2400).has_value());
}

}  // namespace
