// The comms log's fallbacks when FormatMessageA or LocalAlloc fail (the POSIX layer's faults on
// demand), the blocks it leaves behind (none), that no log file is ever left open (the process's
// descriptors, from /proc), and the lines that hold Windows' English error texts, which the POSIX
// layer gives word for word (Wine words them its own way, so they cannot run there).
#include "common/lines.h"
#include "comm/CommsLog.h"

#include "comm/SerialLink.h"
#include "support/CommTestSupport.h"
#include "support/CommsLogFixture.h"

#include <gtest/gtest.h>
#include <win32ext/faults.h>
#include <win32ext/observation.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using commtest::AccessDenied;
using commtest::CommsLogTest;
using commtest::LineCase;
using commtest::LogLastErrorLineTest;

class CommsLogPosixTest : public CommsLogTest {
 protected:
  void SetUp() override {
    win32ext::clear_faults();
    win32ext::clear_debug_output();
  }
  void TearDown() override {
    win32ext::clear_faults();
    CommsLogTest::TearDown();
  }
};

// FormatMessageA itself failing: the fallback names its reason code.
TEST_F(CommsLogPosixTest, AFailedFormatMessageGivesTheFallbackText) {
  win32ext::fail_next("FormatMessageA", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(LogOf([] { LogLastError(5, "P: "); }),
            "P: GetLastError returned: \"FormatMessage failed on error 5 for the following "
            "reason: 8\"\r\n");
  EXPECT_EQ(win32ext::debug_output(), "");
}

TEST_F(CommsLogPosixTest, NoMemoryForTheFallbackGivesOutOfMemory) {
  const long Blocks = win32ext::local_blocks_outstanding();
  win32ext::fail_next("FormatMessageA", ERROR_NOT_ENOUGH_MEMORY);
  win32ext::fail_next("LocalAlloc", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(LogOf([] { LogLastError(5, "LocalAlloc: "); }), "LocalAlloc: Out of memory\r\n");
  EXPECT_EQ(win32ext::debug_output(), "Out of memory trying to FormatLastError");
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Blocks);
}

TEST_F(CommsLogPosixTest, NoBlockIsLeftBehindByAnyPath) {
  const long Blocks = win32ext::local_blocks_outstanding();
  LogOf([] {
    LogLastError(5, "a");
    LogLastError(4242, "b");
  });
  win32ext::fail_next("FormatMessageA", ERROR_NOT_ENOUGH_MEMORY);
  LogOf([] { LogLastError(5, "c"); });
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Blocks);
}

// With no name set, nothing is written, nothing is raised, and the error text is still asked for.
TEST_F(CommsLogPosixTest, WithNoNameNothingIsWrittenButTheTextIsStillAskedFor) {
  Namer.SetCommsLogFileName(Path);
  OpenCommsLog(Path, this);
  Namer.SetCommsLogFileName("");
  EXPECT_NO_THROW(WriteLog("dropped"));
  win32ext::fail_next("FormatMessageA", ERROR_NOT_ENOUGH_MEMORY);
  win32ext::fail_next("LocalAlloc", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_NO_THROW(LogLastError(5, "dropped: "));
  EXPECT_EQ(win32ext::debug_output(), "Out of memory trying to FormatLastError");
  CloseCommsLog(this);
  EXPECT_EQ(commtest::read_whole_file(Path), "");
}

TEST_F(CommsLogPosixTest, AFileThatCannotBeCreatedRaisesAndLeavesTheLogClosed) {
  const int Fds = commtest::OpenDescriptorCount();
  EXPECT_THROW(OpenCommsLog(Files.file("no-such-folder/comms.log"), this), EInOutError);
  EXPECT_EQ(commtest::OpenDescriptorCount(), Fds);
  Namer.SetCommsLogFileName(Path);
  EXPECT_THROW(WriteLog("x"), EInOutError);  // not open
  Namer.SetCommsLogFileName("");
}

// Opening while another opener's log is open closes that one first (its lines written out); only
// the opener closes its log.
TEST_F(CommsLogPosixTest, ALogLeftOpenIsClosedByTheNextOpenAndOnlyItsOpenerClosesIt) {
  const std::string Other = Files.file("other.log");
  const int Fds = commtest::OpenDescriptorCount();
  int Token = 0;
  Namer.SetCommsLogFileName(Other);
  OpenCommsLog(Other, &Token);
  WriteLog("into other");
  OpenCommsLog(Path, this);
  EXPECT_EQ(commtest::read_whole_file(Other), "into other\r\n");
  WriteLog("into mine");
  CloseCommsLog(&Token);  // not its log any more: nothing happens
  WriteLog("still mine");
  CloseCommsLog(this);
  EXPECT_EQ(commtest::read_whole_file(Path), "into mine\r\nstill mine\r\n");
  EXPECT_EQ(commtest::OpenDescriptorCount(), Fds);
  Namer.SetCommsLogFileName("");
}

// The system text ends in CR LF, so the closing quote starts the next line of the file.
INSTANTIATE_TEST_SUITE_P(
    Lines, LogLastErrorLineTest,
    ::testing::Values(
        LineCase{"KnownCode", 5, "Unable to CreateEvent: ",
                 "Unable to CreateEvent: GetLastError returned: \"" + AccessDenied + "\"\r\n"},
        LineCase{"NullPrefix", 6, nullptr,
                 "GetLastError returned: \"The handle is invalid.\r\n\"\r\n"},
        LineCase{"PrefixWithoutBlank", 31, "Error to writing to CommFile",
                 "Error to writing to CommFileGetLastError returned: \"A device attached to the "
                 "system is not functioning.\r\n\"\r\n"},
        LineCase{"PercentSignsKept", 5, "100% %s %d %n: ",
                 "100% %s %d %n: GetLastError returned: \"" + AccessDenied + "\"\r\n"},
        LineCase{"TopBitCodeIsNegative", 0x80004005, "X: ",
                 "X: GetLastError returned: \"FormatMessage failed on error -2147467259 for the "
                 "following reason: 317\"\r\n"}),
    [](const auto& Info) { return Info.param.Name; });

TEST_F(CommsLogTest, ALongLineIsCutAt1023Characters) {
  const std::string Prefix(2000, 'p');
  const std::string Line =
      (Prefix + "GetLastError returned: \"" + AccessDenied + "\"").substr(0, 1023);
  EXPECT_EQ(LogOf([&] { LogLastError(5, Prefix.c_str()); }), Line + "\r\n");
  // Exactly 1023 characters survive whole.
  const std::string Fits(
      1023 - std::string("GetLastError returned: \"" + AccessDenied + "\"").size(), 'q');
  EXPECT_EQ(LogOf([&] { LogLastError(5, Fits.c_str()); }),
            Fits + "GetLastError returned: \"" + AccessDenied + "\"\r\n");
}

TEST_F(CommsLogTest, FormatLastErrorIntoACallersBufferIsCutToItsSize) {
  char Buffer[64];
  std::memset(Buffer, 'x', sizeof Buffer);
  EXPECT_EQ(FormatLastError(5, Buffer, sizeof Buffer), Buffer);
  EXPECT_EQ(std::string(Buffer), AccessDenied);
  // A text that does not fit fails the call (ERROR_INSUFFICIENT_BUFFER): the fallback, cut.
  std::memset(Buffer, 'x', sizeof Buffer);
  EXPECT_EQ(FormatLastError(5, Buffer, 16), Buffer);
  EXPECT_EQ(std::string(Buffer), "FormatMessage f");
  EXPECT_EQ(Buffer[16], 'x');
  std::memset(Buffer, 'x', sizeof Buffer);
  EXPECT_EQ(FormatLastError(54321, Buffer, 10), Buffer);
  EXPECT_EQ(std::string(Buffer), "FormatMes");
  EXPECT_EQ(Buffer[10], 'x');

  char* Allocated = FormatLastError(2, nullptr, 0);
  ASSERT_NE(Allocated, nullptr);
  EXPECT_EQ(std::string(Allocated), "The system cannot find the file specified.\r\n");
  LocalFree(Allocated);
}

// Several threads writing at once: every line arrives whole, each thread's lines in its order.
TEST_F(CommsLogTest, ConcurrentWritersNeverMixWithinALine) {
  quorvant::test::Watchdog Dog(60s, "concurrent writers");
  constexpr int Threads = 8;
  constexpr int Lines = 400;
  const std::string Text = LogOf([] {
    std::vector<std::thread> Writers;
    for (int T = 0; T < Threads; ++T) {
      Writers.emplace_back([T] {
        for (int L = 0; L < Lines; ++L) {
          // Lengths vary around the 128-byte buffer so that lines straddle its flushes.
          const std::string Line = "writer " + std::to_string(T) + " line " + std::to_string(L) +
                                   " " +
                                   std::string(static_cast<std::size_t>((L * 37) % 300), 'a' + T);
          if (L % 5 == 0) {
            LogLastError(5, Line.c_str());
          } else {
            WriteLog(Line.c_str());
          }
        }
      });
    }
    for (auto& W : Writers) {
      W.join();
    }
  });
  // Split into CR LF lines; a LogLastError line is followed by the line holding the closing quote.
  EXPECT_TRUE(Text.ends_with("\r\n")) << "the last line is cut";
  const std::vector<std::string> Split = quorvant::test::split_lines(Text);
  std::map<int, int> Next;
  for (std::size_t I = 0; I < Split.size(); ++I) {
    int T = -1, L = -1;
    ASSERT_EQ(std::sscanf(Split[I].c_str(), "writer %d line %d", &T, &L), 2) << Split[I];
    ASSERT_EQ(L, Next[T]) << "thread " << T << " out of order";
    Next[T] = L + 1;
    const std::string Body = "writer " + std::to_string(T) + " line " + std::to_string(L) + " " +
                             std::string(static_cast<std::size_t>((L * 37) % 300), 'a' + T);
    if (L % 5 == 0) {
      EXPECT_EQ(Split[I], Body + "GetLastError returned: \"Access is denied.");
      ASSERT_LT(I + 1, Split.size());
      EXPECT_EQ(Split[++I], "\"");
    } else {
      EXPECT_EQ(Split[I], Body);
    }
  }
  for (int T = 0; T < Threads; ++T) {
    EXPECT_EQ(Next[T], Lines);
  }
}

}  // namespace
