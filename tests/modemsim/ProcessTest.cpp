// modemsim as a program: started on a private port map, talked to over its pseudo-terminals with
// plain POSIX calls, stopped by a signal.

#include "PtyClient.h"
#include "SimProcess.h"
#include "Visible.h"
#include "common/watchdog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using quorvant::test::Watchdog;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

// The time limit for a whole test. Single waits inside the tests are 10 s at most, so a missing
// reply normally shows up as a failed check before this limit is reached.
constexpr auto kLimit = std::chrono::seconds(30);

// Reads the link itself without following it, so a link to nothing still gives its target. A
// missing path or something that is not a link gives an empty string instead of an exception.
std::string LinkTarget(const fs::path& link) {
  std::error_code error;
  const fs::path target = fs::read_symlink(link, error);
  return error ? std::string() : target.string();
}

// Waits until `done` holds or the deadline passes; true if it held.
template <typename Condition>
bool Eventually(Condition done, std::chrono::milliseconds deadline = 5s) {
  // The steady clock keeps the deadline right even if the system time is changed meanwhile.
  const auto until = std::chrono::steady_clock::now() + deadline;
  // The condition is tested before the deadline, so one that already holds succeeds at once, and
  // it gets a last look after the final sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) {
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// --- starting, linking, stopping ---------------------------------------------------------------

TEST(ModemsimProgram, PrintsOneReadyLinePerPortAndLinksEach) {
  // Declared first and so destroyed last: the limit also covers stopping the program and removing
  // the folder. For the same reason the folder comes before the process, which still has its links
  // in it.
  Watchdog watchdog(kLimit);
  TempDir map;
  // The last argument is the number of ready lines to expect, one per port; it has to change along
  // with the ports.
  SimProcess sim({"--ports", map.path().string(), "COM1=rockwell", "COM3=hcf", "COM8=stream"}, 3);
  ASSERT_TRUE(sim.ready());
  const std::vector<std::pair<std::string, std::string>> expected{
      {"COM1", "rockwell"}, {"COM3", "hcf"}, {"COM8", "stream"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::smatch match;
    // A reference to the stored line, not a temporary: the match keeps iterators into this string
    // and is read further down.
    const std::string& line = sim.lines()[i];
    // The whole line has to match: port name, pseudo-terminal and profile, with nothing after
    // them.
    ASSERT_TRUE(std::regex_match(line, match, std::regex(R"((COM\d) (/dev/pts/\d+) (\w+))")))
        << line;
    EXPECT_EQ(match[1], expected[i].first);
    EXPECT_EQ(match[3], expected[i].second);
    // The link must lead to the very device printed, since a client may use either one to reach
    // the port.
    EXPECT_EQ(LinkTarget(map.path() / expected[i].first), match[2].str());
  }
  std::printf("modemsim start-up to ready lines: %.1f ms\n",
              static_cast<double>(sim.startup_time().count()) / 1000.0);
  ::testing::Test::RecordProperty("startup_us", static_cast<int>(sim.startup_time().count()));
}

class StopSignal : public ::testing::TestWithParam<int> {};

// The parameter is the signal to stop with. Two ports are served so that a clean-up that handles
// only the first would be noticed.
TEST_P(StopSignal, RemovesItsLinksAndExitsZero) {
  Watchdog watchdog(kLimit);
  TempDir map;
  SimProcess sim({"--ports", map.path().string(), "COM2=rockwell", "COM4=hangup"}, 2);
  ASSERT_TRUE(sim.ready());
  ASSERT_TRUE(fs::is_symlink(map.path() / "COM2"));
  ASSERT_TRUE(fs::is_symlink(map.path() / "COM4"));
  {
    PtyClient client(map.path() / "COM2");  // a client still has a port open
    ASSERT_TRUE(client.is_open());
    // The stop happens inside the client's scope on purpose: an open port must neither delay the
    // exit nor change its status.
    EXPECT_EQ(sim.Stop(GetParam()), 0);
  }
  EXPECT_TRUE(fs::is_empty(map.path()));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

TEST(ModemsimProgram, CreatesAMissingPortMapFolder) {
  Watchdog watchdog(kLimit);
  TempDir base;
  // None of these three nested folders exists yet, so creating only the last one would not be
  // enough.
  const fs::path folder = base.path() / "config" / "quorvant" / "ports";
  SimProcess sim({"--ports", folder.string(), "COM1=rockwell"}, 1);
  ASSERT_TRUE(sim.ready());
  EXPECT_TRUE(fs::is_symlink(folder / "COM1"));
}

TEST(ModemsimProgram, TakesTheFolderFromTheEnvironmentByDefault) {
  Watchdog watchdog(kLimit);
  TempDir map;
  ::setenv("QUORVANT_PORTS", map.path().c_str(), 1);
  // The child gets its environment when it starts, so the variable can be removed right after.
  // That is done ahead of the ASSERT, which returns on failure and would leave the variable set
  // for later tests.
  SimProcess sim({"COM5=rockwell"}, 1);
  ::unsetenv("QUORVANT_PORTS");
  ASSERT_TRUE(sim.ready());
  EXPECT_TRUE(fs::is_symlink(map.path() / "COM5"));
}

TEST(ModemsimProgram, ReplacesALinkToNothingAndPutsItBack) {
  Watchdog watchdog(kLimit);
  TempDir map;
  // Creating a link does not require its target to exist, so this makes a dangling one, as left by
  // a device that is gone.
  fs::create_symlink("/nonexistent/quorvant-test-port", map.path() / "COM1");
  {
    // No `--replace` is given: a link that leads nowhere may be taken over without asking.
    SimProcess sim({"--ports", map.path().string(), "COM1=rockwell"}, 1);
    ASSERT_TRUE(sim.ready());
    EXPECT_TRUE(LinkTarget(map.path() / "COM1").starts_with("/dev/pts/"));
    EXPECT_EQ(sim.Stop(SIGTERM), 0);
  }
  // On exit the earlier link comes back with its old target; deleting the program's own link would
  // not be enough.
  EXPECT_EQ(LinkTarget(map.path() / "COM1"), "/nonexistent/quorvant-test-port");
}

TEST(ModemsimProgram, RefusesALinkToADeviceThatExistsUnlessToldToReplaceIt) {
  Watchdog watchdog(kLimit);
  TempDir map;
  // /dev/null serves as a device that is sure to exist, so the link counts as being in use.
  fs::create_symlink("/dev/null", map.path() / "COM1");
  const RunResult refused = SimProcess::Run({"--ports", map.path().string(), "COM1=rockwell"});
  // Status 1 means the line was understood but a port could not be served; a faulty command line
  // gives 2.
  EXPECT_EQ(refused.exit_code, 1);
  // The message has to name the option that would allow the replacement.
  EXPECT_NE(refused.err.find("--replace"), std::string::npos) << refused.err;
  EXPECT_EQ(LinkTarget(map.path() / "COM1"), "/dev/null");

  {
    // The same folder again, now with permission. The old link is only set aside for the run, as
    // the check after this block shows.
    SimProcess sim({"--ports", map.path().string(), "--replace", "COM1=rockwell"}, 1);
    ASSERT_TRUE(sim.ready());
    EXPECT_TRUE(LinkTarget(map.path() / "COM1").starts_with("/dev/pts/"));
    EXPECT_EQ(sim.Stop(SIGTERM), 0);
  }
  EXPECT_EQ(LinkTarget(map.path() / "COM1"), "/dev/null");
}

TEST(ModemsimProgram, NeverReplacesSomethingThatIsNotALink) {
  Watchdog watchdog(kLimit);
  TempDir map;
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the program starts.
  std::ofstream(map.path() / "COM1") << "a user's file\n";
  const RunResult refused =
      SimProcess::Run({"--ports", map.path().string(), "--replace", "COM1=rockwell"});
  // `--replace` covers links only; anything else under a port's name is refused even with it.
  EXPECT_EQ(refused.exit_code, 1);
  // symlink_status does not follow links, so a link to some regular file would not pass as the
  // file itself.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(map.path() / "COM1")));
  EXPECT_TRUE(fs::is_empty(map.path()) == false);
}

// COM1 could be served, but COM2 is blocked by a file. Start-up is all or nothing, and the refusal
// must also leave nothing behind for the good port.
TEST(ModemsimProgram, LeavesNoLinkBehindWhenALaterPortIsRefused) {
  Watchdog watchdog(kLimit);
  TempDir map;
  std::ofstream(map.path() / "COM2") << "in the way\n";
  const RunResult refused =
      SimProcess::Run({"--ports", map.path().string(), "COM1=rockwell", "COM2=hcf"});
  EXPECT_EQ(refused.exit_code, 1);
  // Checked without following the link: once the program has ended its pseudo-terminal is gone,
  // and a plain exists() would report a leftover link as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(map.path() / "COM1")));
}

class BadArguments : public ::testing::TestWithParam<std::vector<std::string>> {};

// Status 2 is for a faulty command line. A valid folder is always given first, so the complaint is
// about the row's arguments, and the folder must still be empty because nothing may be linked
// before the whole line is accepted.
TEST_P(BadArguments, SayWhatIsWrongAndExitTwo) {
  Watchdog watchdog(kLimit);
  TempDir map;
  std::vector<std::string> arguments{"--ports", map.path().string()};
  arguments.insert(arguments.end(), GetParam().begin(), GetParam().end());
  const RunResult result = SimProcess::Run(arguments);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("modemsim: "), std::string::npos) << result.err;
  EXPECT_TRUE(fs::is_empty(map.path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadArguments,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"COM9=rockwell"},
                                           std::vector<std::string>{"COM1=nosuchmodem"},
                                           std::vector<std::string>{"COM1=rockwell", "com1=hcf"},
                                           std::vector<std::string>{"COM1"},
                                           std::vector<std::string>{"--bogus"},
                                           std::vector<std::string>{"LPT1=rockwell"}));

TEST(ModemsimProgram, ListsEveryProfileOnOneLineEach) {
  Watchdog watchdog(kLimit);
  const RunResult result = SimProcess::Run({"--list"});
  EXPECT_EQ(result.exit_code, 0);
  for (const char* name : {"rockwell", "hcf", "softk56", "wavecom", "simcom", "fixed", "silent",
                           "slow", "chatty", "echo", "nul", "long", "split", "stream", "hangup"}) {
    // The name must start a line and be followed by spaces and a description. Without that anchor,
    // a short name such as `long` could be found inside another profile's text.
    EXPECT_TRUE(std::regex_search(result.out, std::regex("(^|\n)"s + name + " +[^\n]+\n"))) << name;
  }
  const RunResult help = SimProcess::Run({"--help"});
  // Help that was asked for is a success and goes to standard output, unlike the complaints above,
  // which go to standard error.
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: modemsim"), std::string::npos);
}

// --- talking to it -------------------------------------------------------------------------------

struct Exchange {
  const char* profile;
  std::string sent;
  // A std::string so that the NUL row keeps its full length; its size also tells the test how many
  // bytes to wait for.
  std::string expected;
};

void PrintTo(const Exchange& row, std::ostream* out) {
  *out << row.profile << " <- " << Visible(row.sent);
}

class ExactReplies : public ::testing::TestWithParam<Exchange> {};

// Each row gets a process and a folder of its own, so no setting carries over from one to the
// next.
TEST_P(ExactReplies, OverThePseudoTerminal) {
  Watchdog watchdog(kLimit);
  TempDir map;
  const Exchange& row = GetParam();
  SimProcess sim({"--ports", map.path().string(), "COM1="s + row.profile}, 1);
  ASSERT_TRUE(sim.ready());
  PtyClient client(map.path() / "COM1", B2400);
  ASSERT_TRUE(client.is_open()) << client.open_error();
  client.Write(row.sent);
  // Waiting for an exact count lets the test go on as soon as the reply is complete. For the
  // silent profile the count is 0, and the quiet read that follows does the checking.
  std::string got = client.ReadCount(row.expected.size(), 10s);
  // Anything more would have to follow within the quiet time; none may.
  got += client.ReadUntilQuiet(300ms, 5s);
  EXPECT_EQ(Visible(got), Visible(row.expected));
}

// Only what the pseudo-terminal itself could get wrong: a NUL byte through the line, an echo with
// no reply, and silence. Every other reply is a row of the interpreter's own table.
INSTANTIATE_TEST_SUITE_P(Table, ExactReplies,
                         ::testing::Values(Exchange{"nul", "ATI3\r",
                                                    "ATI3\r\r\nNUL\0INSIDE\r\n\r\nOK\r\n"s},
                                           Exchange{"echo", "ATI3\rATE0\r", "ATI3\rATE0\r"},
                                           Exchange{"silent", "ATI3\r", ""}));

TEST(ModemsimTalk, APortAtASpeedItDoesNotAcceptStaysSilentUntilTheSpeedIsRight) {
  Watchdog watchdog(kLimit);
  TempDir map;
  SimProcess sim({"--ports", map.path().string(), "COM1=rockwell"}, 1);
  ASSERT_TRUE(sim.ready());
  // A rate this profile does not accept, so neither echo nor reply may come back.
  PtyClient client(map.path() / "COM1", B230400);
  ASSERT_TRUE(client.is_open());
  client.Write("ATI0\r");
  EXPECT_EQ(Visible(client.ReadUntilQuiet(600ms, 5s)), "");
  // The speed changes on the open port. Opening it anew would reset the modem and hide whether it
  // follows a change in mid-session.
  client.SetSpeed(B2400);
  client.Write("ATI0\r");
  // 20 bytes are the 5 of the echo, 2 and 5 for the line break and `56000`, and 8 for the rest up
  // to OK.
  EXPECT_EQ(Visible(client.ReadCount(20, 10s)), Visible("ATI0\r\r\n56000\r\n\r\nOK\r\n"));
}

TEST(ModemsimTalk, AFixedSpeedModemAnswersGarbageAtAnyOtherSpeed) {
  Watchdog watchdog(kLimit);
  TempDir map;
  SimProcess sim({"--ports", map.path().string(), "COM1=fixed"}, 1);
  ASSERT_TRUE(sim.ready());
  PtyClient client(map.path() / "COM1", B2400);
  ASSERT_TRUE(client.is_open());
  client.Write("ATI3\r");
  // Waits for the first byte, however late, and then drains the line until it is quiet. Garbage
  // left unread would end up in front of the exact reply expected after the speed change.
  std::string garbage = client.ReadCount(1, 5s);
  garbage += client.ReadUntilQuiet(600ms, 5s);
  EXPECT_FALSE(garbage.empty());
  // Neither the echo nor the result may be readable at the wrong speed.
  EXPECT_EQ(garbage.find("ATI3"), std::string::npos) << Visible(garbage);
  EXPECT_EQ(garbage.find("OK"), std::string::npos) << Visible(garbage);
  client.SetSpeed(B9600);
  client.Write("ATI3\r");
  const std::string expected = "ATI3\r\r\nFIXED-9600 V1.0\r\n\r\nOK\r\n";
  EXPECT_EQ(Visible(client.ReadCount(expected.size(), 10s)), Visible(expected));
}

TEST(ModemsimTalk, RepliesTakeTheirTimeOnTheLine) {
  Watchdog watchdog(kLimit);
  TempDir map;
  SimProcess sim({"--ports", map.path().string(), "COM1=wavecom"}, 1);
  ASSERT_TRUE(sim.ready());
  PtyClient client(map.path() / "COM1", B2400);
  ASSERT_TRUE(client.is_open());
  const std::string expected = "ATI3\r\r\n440_09gm.Q2406A 1266500 020503 17:06\r\n\r\nOK\r\n";
  // The reply must be long enough for its time on the line to stand out from ordinary delays.
  ASSERT_GE(expected.size(), 40u);
  // Taken before the write, so the measured span can only come out too long, never too short.
  const auto sent = PtyClient::Clock::now();
  client.Write("ATI3\r");
  ASSERT_EQ(Visible(client.ReadCount(expected.size(), 10s)), Visible(expected));
  const auto took = client.last_arrival() - sent;
  // A lower bound only: 10 bit times per byte at 2400 baud, for every byte but the first.
  const auto line_time = std::chrono::microseconds(10'000'000 / 2400) * (expected.size() - 1);
  // The expected text has 51 bytes. One byte takes 10,000,000 / 2400 = 4166 µs, rounded down, and
  // 50 of them take about 208 ms. Rounding down keeps the bound on the lenient side.
  EXPECT_GE(took, line_time);
  std::printf("%zu bytes at 2400 baud took %.1f ms (line time %.1f ms)\n", expected.size(),
              std::chrono::duration<double, std::milli>(took).count(),
              std::chrono::duration<double, std::milli>(line_time).count());
}

// The pauses are checked as lower bounds from the moment the command was sent, which a busy
// machine can only lengthen.
TEST(ModemsimTalk, SplitRepliesPauseInTheMiddle) {
  Watchdog watchdog(kLimit);
  TempDir map;
  SimProcess sim({"--ports", map.path().string(), "COM1=split"}, 1);
  ASSERT_TRUE(sim.ready());
  PtyClient client(map.path() / "COM1", B9600);
  ASSERT_TRUE(client.is_open());
  const std::string expected =
      "ATI3\r\r\nSPLIT-MODEM V1.0 (each reply pauses 400 ms in its middle)\r\n\r\nOK\r\n";
  const auto sent = PtyClient::Clock::now();
  client.Write("ATI3\r");
  EXPECT_EQ(Visible(client.ReadCount(expected.size(), 10s)), Visible(expected));
  // At 9600 baud the 72 bytes need only about 75 ms, so 400 ms cannot be reached without the
  // pause.
  EXPECT_GE(client.last_arrival() - sent, 400ms);
}

TEST(ModemsimTalk, ASlowModemLetsTheLineIdleBeforeItAnswers) {
  Watchdog watchdog(kLimit);
  TempDir map;
  SimProcess sim({"--ports", map.path().string(), "COM1=slow"}, 1);
  ASSERT_TRUE(sim.ready());
  PtyClient client(map.path() / "COM1", B9600);
  ASSERT_TRUE(client.is_open());
  const auto sent = PtyClient::Clock::now();
  client.Write("ATI3\r");
  // The echo is read on its own because it comes before the idle time. The expected text is
  // already in the visible form, hence the doubled backslash.
  EXPECT_EQ(Visible(client.ReadCount(5, 5s)), "ATI3\\r");
  const std::string answer = "\r\nSLOW-MODEM V1.0\r\n\r\nOK\r\n";
  EXPECT_EQ(Visible(client.ReadCount(answer.size(), 10s)), Visible(answer));
  // The 25 bytes of the answer take about 26 ms at this speed, so nearly all of the span has to be
  // the modem's idling.
  EXPECT_GE(client.last_arrival() - sent, 1500ms);
}

TEST(ModemsimTalk, AChattyModemSendsTextUnasked) {
  Watchdog watchdog(kLimit);
  TempDir map;
  SimProcess sim({"--ports", map.path().string(), "COM1=chatty"}, 1);
  ASSERT_TRUE(sim.ready());
  PtyClient client(map.path() / "COM1", B2400);
  ASSERT_TRUE(client.is_open());
  // The client has written nothing. One `\r\nRING\r\n` is 8 bytes, so 16 bytes show that the text
  // comes more than once.
  EXPECT_EQ(Visible(client.ReadCount(16, 10s)), Visible("\r\nRING\r\n\r\nRING\r\n"));
}

TEST(ModemsimTalk, AStreamDeviceSendsNmeaSentencesAtItsOwnSpeed) {
  Watchdog watchdog(kLimit);
  TempDir map;
  SimProcess sim({"--ports", map.path().string(), "COM1=stream"}, 1);
  ASSERT_TRUE(sim.ready());
  PtyClient client(map.path() / "COM1", B4800);
  ASSERT_TRUE(client.is_open());
  // 120 bytes reach past the first sentence into the next, which the pattern below needs.
  const std::string burst = client.ReadCount(120, 10s);
  EXPECT_TRUE(burst.starts_with("$GPGGA,120000.00,4807.038,N,")) << Visible(burst);
  // A sentence ends in `*`, two hexadecimal checksum digits and CR LF, and the next one must
  // follow directly. Only the form of the checksum is tested, not its value.
  EXPECT_TRUE(std::regex_search(burst, std::regex(R"(\*[0-9A-F]{2}\r\n\$GPGSA,)")))
      << Visible(burst);
}

TEST(ModemsimTalk, AHangupModemAnswersOnceThenVanishesWhileOthersCarryOn) {
  Watchdog watchdog(kLimit);
  TempDir map;
  SimProcess sim({"--ports", map.path().string(), "COM1=hangup", "COM2=rockwell"}, 2);
  ASSERT_TRUE(sim.ready());
  PtyClient client(map.path() / "COM1", B2400);
  ASSERT_TRUE(client.is_open());
  client.Write("ATI3\r");
  const std::string expected = "ATI3\r\r\nHANGUP-MODEM V1.0\r\n\r\nOK\r\n";
  EXPECT_EQ(Visible(client.ReadCount(expected.size(), 10s)), Visible(expected));
  // The quiet time equals the whole limit, so silence alone cannot end this read early; it waits
  // for the hang-up, with no further byte allowed.
  EXPECT_EQ(Visible(client.ReadUntilQuiet(10s, 10s)), "");
  EXPECT_TRUE(client.hung_up());
  // The client may see the hang-up before the program has removed the link, so this is polled. The
  // link is looked at without following it, since its device is already gone.
  EXPECT_TRUE(Eventually([&] { return !fs::exists(fs::symlink_status(map.path() / "COM1")); }));

  // One port's hang-up must not end the process or disturb its neighbour.
  PtyClient other(map.path() / "COM2", B2400);
  ASSERT_TRUE(other.is_open());
  other.Write("ATI0\r");
  EXPECT_EQ(Visible(other.ReadCount(20, 10s)), Visible("ATI0\r\r\n56000\r\n\r\nOK\r\n"));
  EXPECT_EQ(sim.Stop(SIGTERM), 0);
  // Stopping has to cope with a port whose link was removed earlier, and leaves the folder empty.
  EXPECT_TRUE(fs::is_empty(map.path()));
}

TEST(ModemsimTalk, EachNewClientMeetsAFreshlyResetModem) {
  Watchdog watchdog(kLimit);
  TempDir map;
  SimProcess sim({"--ports", map.path().string(), "COM1=rockwell"}, 1);
  ASSERT_TRUE(sim.ready());
  {
    PtyClient first(map.path() / "COM1", B9600);
    first.Write("ATE0V0\r");
    // 7 bytes of echo and the digit result `0\r`, which shows that the settings took effect before
    // the first client leaves.
    EXPECT_EQ(Visible(first.ReadCount(9, 5s)), Visible("ATE0V0\r0\r"));
  }
  PtyClient second(map.path() / "COM1", B9600);
  second.Write("ATI0\r");
  // Had E0 and V0 outlived the first client, this would be `56000\r\n0\r` without an echo.
  EXPECT_EQ(Visible(second.ReadCount(20, 10s)), Visible("ATI0\r\r\n56000\r\n\r\nOK\r\n"));
}

// --- costs --------------------------------------------------------------------------------------

TEST(ModemsimCost, UsesNoCpuWhileNobodyTalksToIt) {
  Watchdog watchdog(kLimit);
  TempDir map;
  // Besides a plain modem, the ports include profiles that send unasked or wait before they
  // answer, so their timers must come to rest too once the clients have left.
  SimProcess sim(
      {"--ports", map.path().string(), "COM1=rockwell", "COM2=chatty", "COM3=stream", "COM4=slow"},
      4);
  ASSERT_TRUE(sim.ready());
  // A client that has come and gone leaves each master reporting a hang-up on every poll, the
  // state in which a careless simulator spins.
  for (const char* name : {"COM1", "COM2", "COM3", "COM4"}) {
    PtyClient client(map.path() / name, B2400);
    ASSERT_TRUE(client.is_open());
    client.Write("ATI3\r");
    // The chatty and streaming profiles are never quiet: a short look is all the session needs.
    client.ReadUntilQuiet(100ms, 300ms);
  }
  std::this_thread::sleep_for(500ms);  // let the last session end
  const long before = CpuTicks(sim.pid());
  // The window is one second, so the ticks counted are directly the ticks used per second.
  std::this_thread::sleep_for(1s);
  const long used = CpuTicks(sim.pid()) - before;
  std::printf("modemsim CPU while idle for 1 s: %ld ticks of %ld per second\n", used,
              ::sysconf(_SC_CLK_TCK));
  ::testing::Test::RecordProperty("idle_cpu_ticks", static_cast<int>(used));
  // A negative first reading would make the difference above meaningless.
  ASSERT_GE(before, 0);
  // A spinning loop would burn about 100 ticks here; an idle one burns none.
  EXPECT_LE(used, 2);
}

}  // namespace
