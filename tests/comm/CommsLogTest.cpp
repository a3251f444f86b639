// The comms log on every system: the exact bytes of its lines, the fallback for a code without
// a text, the process-wide name, the buffer.
#include "comm/CommsLog.h"

#include "comm/SerialLink.h"
#include "common/whole_file.h"
#include "support/CommsLogFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>

namespace {

using commtest::CommsLogTest;
using commtest::LineCase;
using commtest::LogLastErrorLineTest;
using quorvant::test::read_whole_file;

TEST_F(CommsLogTest, WriteLogAppendsTheTextAndCrLf) {
  EXPECT_EQ(LogOf([] {
              WriteLog("Stopping the Comm");
              WriteLog("");
              WriteLog("Closing Read Thread ");
            }),
            "Stopping the Comm\r\n\r\nClosing Read Thread \r\n");
}

TEST_P(LogLastErrorLineTest, WritesTheExactLine) {
  const LineCase& Case = GetParam();
  EXPECT_EQ(LogOf([&] { LogLastError(Case.Code, Case.Prefix); }), Case.Expected);
}

// A code the system has no text for: the fallback names FormatMessage's own error.
INSTANTIATE_TEST_SUITE_P(
    NoText, LogLastErrorLineTest,
    ::testing::Values(LineCase{
        "NoTextForTheCode", 12345, "Write WAIT_FAILED: ",
        "Write WAIT_FAILED: GetLastError returned: \"FormatMessage failed on error 12345 "
        "for the following reason: 317\"\r\n"}),
    [](const auto& Info) { return Info.param.Name; });

// A name set while the log is not open: writing is an I/O error "file not open".
TEST_F(CommsLogTest, WritingWithANameButNoOpenLogRaisesNotOpen) {
  Namer.SetCommsLogFileName(Path);
  try {
    WriteLog("Write thread not created");
    FAIL() << "no exception";
  } catch (const EInOutError& Error) {
    EXPECT_EQ(Error.ErrorCode, 103);
  }
  EXPECT_THROW(LogLastError(5, "x"), EInOutError);
  Namer.SetCommsLogFileName("");
}

TEST_F(CommsLogTest, ConstructingAComponentEmptiesTheProcessWideName) {
  Namer.SetCommsLogFileName(Path);
  EXPECT_EQ(Namer.CommsLogFileName(), Path);
  {
    std::lock_guard Guard(LogLock);
    EXPECT_EQ(LogFileName, Path);
  }
  OpenCommsLog(Path, this);
  WriteLog("before");
  TSerialLink Second(nullptr);
  {
    std::lock_guard Guard(LogLock);
    EXPECT_EQ(LogFileName, "");
  }
  EXPECT_EQ(Namer.CommsLogFileName(), Path);  // the component keeps its own name
  WriteLog("after");                          // silent now
  Second.SetCommsLogFileName(Path);           // any component switches it on again
  WriteLog("again");
  CloseCommsLog(this);
  EXPECT_EQ(read_whole_file(Path), "before\r\nagain\r\n");
}

// With no log name (as the application runs) a line takes no lock, so a worker ended in the
// middle of one leaves nothing held. The test holds the lock; a line on another thread goes on.
TEST_F(CommsLogTest, WithNoNameALineDoesNotTakeTheLock) {
  std::unique_lock Hold(LogLock);
  auto Line = std::async(std::launch::async, [] { WriteLog("nowhere"); });
  const bool Returned =
      Line.wait_for(std::chrono::milliseconds(LogLockWaitMs / 2)) == std::future_status::ready;
  Hold.unlock();
  Line.wait();
  EXPECT_TRUE(Returned) << "a line with no log name waited for the log's lock";
  EXPECT_FALSE(CommsLogGivenUp());
}

TEST_F(CommsLogTest, OpeningCreatesTheFileAnewReadableWhileOpen) {
  EXPECT_EQ(LogOf([] { WriteLog("first run, a longer line than the next"); }),
            "first run, a longer line than the next\r\n");
  Namer.SetCommsLogFileName(Path);
  OpenCommsLog(Path, this);
  EXPECT_EQ(read_whole_file(Path), "");  // emptied, and another reader may open it
  WriteLog("second");
  CloseCommsLog(this);
  EXPECT_EQ(read_whole_file(Path), "second\r\n");
}

TEST_F(CommsLogTest, LinesAreBufferedUntilTheBufferFillsOrTheLogCloses) {
  Namer.SetCommsLogFileName(Path);
  OpenCommsLog(Path, this);
  WriteLog("short");
  EXPECT_EQ(read_whole_file(Path), "");
  const std::string Long(200, 'L');
  WriteLog(Long.c_str());
  EXPECT_GE(read_whole_file(Path).size(), 128u);
  CloseCommsLog(this);
  EXPECT_EQ(read_whole_file(Path), "short\r\n" + Long + "\r\n");
}

}  // namespace
