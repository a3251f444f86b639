// A device as its client sees it: accepted speeds, garbage at a wrong one, unasked text.

#include "Device.h"
#include "Joined.h"
#include "NmeaBurst.h"
#include "ProfileTable.h"
#include "WireSampler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using modemsim::Device;
using modemsim::FindProfile;

// Calls Hear and Beacon on a Device with the client's speed as an argument, and checks whether the
// result is clean text, garbage or nothing. Expected garbage is computed with Resample from the
// sender's speed to the reader's. A device keeps state between calls, so the order inside a test
// matters: each beacon of the stream profile moves its clock on, and Reset takes it back to the
// start.
TEST(Device, AnAutobaudingModemIgnoresASpeedItCannotDetect) {
  Device device(*FindProfile("rockwell"));
  EXPECT_TRUE(device.Accepts(2400));
  EXPECT_FALSE(device.Accepts(230400));
  EXPECT_TRUE(device.Hear("ATI0\r", 230400).empty());
  // The reply holds a single echo, so the line sent at 230400 left nothing behind in the device.
  EXPECT_EQ(Joined(device.Hear("ATI0\r", 2400)), "ATI0\r\r\n56000\r\n\r\nOK\r\n");
}

TEST(Device, ASoftmodemTakesAnySpeedButNotADroppedLine) {
  Device device(*FindProfile("softk56"));
  EXPECT_TRUE(device.Accepts(50));
  EXPECT_TRUE(device.Accepts(4'000'000));
  // Zero is the POSIX terminal speed that means hang up, so it is refused even by a profile that
  // takes 50 and 4,000,000.
  EXPECT_FALSE(device.Accepts(0));
  EXPECT_TRUE(device.Hear("ATI0\r", 0).empty());
}

TEST(Device, AFixedSpeedModemHearsAndAnswersThroughAMismatchedWire) {
  Device device(*FindProfile("fixed"));
  // What it hears at 9600 of bytes sent at 2400, and how its echo of that reads back at 2400.
  const std::string heard = modemsim::Resample("ATI3\r", 2400, 9600);
  const std::string expected = modemsim::Resample(heard, 9600, 2400);
  // The echo is all that comes back: what the modem heard contains no command line it could
  // answer.
  EXPECT_EQ(Joined(device.Hear("ATI3\r", 2400)), expected);
  EXPECT_EQ(Joined(device.Hear("ATI3\r", 9600)), "ATI3\r\r\nFIXED-9600 V1.0\r\n\r\nOK\r\n");
}

TEST(Device, AChattyModemRingsAndAQuietOneDoesNot) {
  Device chatty(*FindProfile("chatty"));
  EXPECT_EQ(Joined(chatty.Beacon(2400)), "\r\nRING\r\n");
  Device rockwell(*FindProfile("rockwell"));
  EXPECT_TRUE(rockwell.Beacon(2400).empty());
}

// Checks "$body*HH\r\n" sentences by their own checksums.
void ExpectValidNmea(const std::string& text) {
  std::size_t at = 0;
  int sentences = 0;
  while (at < text.size()) {
    ASSERT_EQ(text[at], '$');
    const std::size_t star = text.find('*', at);
    ASSERT_NE(star, std::string::npos);
    // The checksum is the XOR of the characters between '$' and '*', both excluded.
    unsigned sum = 0;
    for (std::size_t i = at + 1; i < star; ++i) {
      sum ^= static_cast<unsigned char>(text[i]);
    }
    // Two digits and the terminating null; an XOR of bytes stays within FF, so two digits are
    // enough.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    EXPECT_EQ(text.substr(star + 1, 4), std::string(hex) + "\r\n");
    // Steps over '*', two hex digits, CR and LF, which is five characters, to the next '$' or the
    // end of the text.
    at = star + 5;
    ++sentences;
  }
  // Without a minimum, an empty burst would pass, as the loop would not run at all.
  EXPECT_GE(sentences, 2);
}

TEST(Device, AStreamDeviceSendsValidNmeaAtItsSpeedAndGarbageElsewhere) {
  Device device(*FindProfile("stream"));
  const std::string burst = Joined(device.Beacon(4800));
  ExpectValidNmea(burst);
  EXPECT_TRUE(burst.starts_with("$GPGGA,120000.00,"));
  EXPECT_TRUE(Joined(device.Beacon(4800)).starts_with("$GPGGA,120001.00,"));
  // Bursts count from 0 and two have gone out already, so this third one is number 2.
  EXPECT_EQ(Joined(device.Beacon(2400)), modemsim::Resample(modemsim::NmeaBurst(2), 4800, 2400));
  device.Reset();
  EXPECT_TRUE(Joined(device.Beacon(4800)).starts_with("$GPGGA,120000.00,"));
  EXPECT_TRUE(device.Hear("ATI3\r", 4800).empty());
}

TEST(Device, EveryProfileHasANameASummaryAndAnswersOrIsMeantToBeQuiet) {
  for (const auto& profile : modemsim::AllProfiles()) {
    EXPECT_FALSE(profile.name.empty());
    EXPECT_FALSE(profile.summary.empty()) << profile.name;
    // Compares addresses: the lookup must return this very table entry, which also fails if an
    // earlier entry has the same name.
    EXPECT_EQ(FindProfile(profile.name), &profile);
    Device device(profile);
    // A profile may list no speeds at all, and then 2400 is used.
    const int speed = profile.speeds.empty() ? 2400 : profile.speeds.front();
    const std::string reply = Joined(device.Hear("AT\r", speed));
    if (profile.hears && profile.answers) {
      EXPECT_TRUE(reply.ends_with("OK\r\n")) << profile.name;
    }
  }
}

}  // namespace
