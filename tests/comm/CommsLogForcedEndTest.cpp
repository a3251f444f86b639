// The comms log's lock against a worker that StopComm has to end without its cooperation: no
// thread waits for ever on a lock an ended worker held. A worker ended inside the log's write,
// holding the lock, costs the log (given up for the rest of the process) and nothing else: the
// stop and everything the owner logs afterwards go on. Because the give-up lasts for the process,
// this suite is a program of its own.
#include "comm/CommsLog.h"

#include "comm/SerialLink.h"
#include "comm/WorkerStop.h"
#include "support/CommTestSupport.h"

#include <gtest/gtest.h>
#include <vcl/Classes.h>
#include <win32ext/faults.h>
#include <win32ext/observation.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>

namespace {

using namespace std::chrono_literals;

bool LogLockHeldElsewhere() {
  if (LogLock.try_lock()) {
    LogLock.unlock();
    return false;
  }
  return true;
}

// Writes one line longer than the log's 128-byte buffer, so that the line goes to the file inside
// WriteLog, under the lock. Then it goes on to a call of the platform, where a thread ended by
// TerminateThread on the POSIX layer parks.
class LoggingWorker : public TThread {
 public:
  LoggingWorker(std::atomic<int>& Destroyed, HANDLE RanOn)
      : TThread(true), FDestroyed(Destroyed), FRanOn(RanOn) {}
  ~LoggingWorker() override { ++FDestroyed; }
  std::atomic<int> FSteps{0};  // written after the log: into a freed object, had it been freed

 protected:
  void Execute() override {
    WriteLog(std::string(300, 'w').c_str());
    ++FSteps;
    SetEvent(FRanOn);
    WaitForSingleObject(FRanOn, 0);
    ++FSteps;
  }

 private:
  std::atomic<int>& FDestroyed;
  HANDLE FRanOn;
};

// The log's file is a pipe the test fills, so that a write of the log waits until the test reads.
class StuckLog {
 public:
  StuckLog() {
    if (mkfifo(Path.c_str(), 0600) != 0) {
      ADD_FAILURE() << "mkfifo failed";
      return;
    }
    // The reading end first, so the log's open for writing does not wait for a reader.
    FRead = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    Namer.SetCommsLogFileName(Path);
    OpenCommsLog(Path, this);
    const int Fill = ::open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const std::string Chunk(4096, '#');
    for (std::size_t Size : {Chunk.size(), std::size_t{1}}) {
      while (::write(Fill, Chunk.data(), Size) > 0) {
      }
    }
    ::close(Fill);
  }
  ~StuckLog() { ::close(FRead); }
  // Takes what is in the pipe, so that a write waiting on it goes on.
  void Drain() {
    char Buffer[4096];
    while (::read(FRead, Buffer, sizeof Buffer) > 0) {
    }
  }

  commtest::PortMap Map;
  std::string Path = Map.file("comms.log");
  TSerialLink Namer{nullptr};

 private:
  int FRead = -1;
};

TEST(CommsLogForcedEnd, AWorkerEndedInsideTheLogsWriteLeavesNobodyWaitingForTheLock) {
  commtest::Watchdog Dog(90s, "forced end inside the comms log");
  StuckLog Log;
  std::atomic<int> Destroyed{0};
  HANDLE RanOn = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE CloseEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  auto* Worker = new LoggingWorker(Destroyed, RanOn);
  LoggingWorker* const Kept = Worker;
  Worker->Resume();
  // The pipe is full, so the worker stays inside the file's write, holding the lock.
  ASSERT_TRUE(commtest::PumpUntil(LogLockHeldElsewhere, 10s));
  const long Parked = win32ext::threads_parked();

  ::testing::internal::CaptureStderr();
  // The stop's wait for the worker is the next WaitForSingleObject of the process: it "times
  // out" at once instead of after 10 s. The stop runs beside the test, which stays free to let
  // the worker go should the stop wait for the lock after all.
  win32ext::return_next("WaitForSingleObject", WAIT_TIMEOUT);
  auto Stop = std::async(std::launch::async, [&] {
    StopWorker(Worker, CloseEvent, nullptr, PURGE_RXABORT | PURGE_RXCLEAR, "Closing Read Thread ",
               "Read thread not exiting.  Terminating it.");
  });
  // The stop's lines wait for the lock LogLockWaitMs each at most, then give the log up.
  const bool Returned = Stop.wait_for(20s) == std::future_status::ready;
  EXPECT_TRUE(Returned) << "the stop waited for the lock of a worker stuck in the log's write";

  // What the owner does with the log afterwards does not wait for the lock either: a line, a new
  // log (StartComm's open), its close, a component's construction (which empties the name).
  const auto Before = std::chrono::steady_clock::now();
  if (Returned) {
    WriteLog("after the end");
    OpenCommsLog(Log.Map.file("next.log"), &Log.Namer);
    CloseCommsLog(&Log.Namer);
    const TSerialLink Another(nullptr);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - Before, std::chrono::milliseconds(LogLockWaitMs))
      << "the owner waited for the lock after the log was given up";

  // Let go, the worker runs on out of the write into its kept object and parks at its next call.
  ASSERT_TRUE(commtest::PumpUntil(
      [&] {
        Log.Drain();
        return WaitForSingleObject(RanOn, 0) == WAIT_OBJECT_0;
      },
      30s));
  Stop.wait();
  const std::string Errors = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(commtest::PumpUntil([&] { return win32ext::threads_parked() == Parked + 1; }, 10s));
  EXPECT_EQ(Kept->FSteps, 1);
  EXPECT_EQ(Worker, nullptr);
  EXPECT_EQ(Destroyed, 0) << "a worker that was not seen to end was freed";

  EXPECT_TRUE(CommsLogGivenUp());
  EXPECT_NE(Errors.find("comms log: given up"), std::string::npos) << Errors;
  EXPECT_EQ(Errors.find("given up"), Errors.rfind("given up")) << "told more than once: " << Errors;
  EXPECT_FALSE(std::filesystem::exists(Log.Map.file("next.log"))) << "a given-up log was opened";
  CloseHandle(CloseEvent);
  CloseHandle(RanOn);
}

}  // namespace
