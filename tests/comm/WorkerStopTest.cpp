// Ending a worker for StopComm: a worker that ends on the stop request is waited for and freed; one
// that has not ended 10000 ms after it is ended without its cooperation, and the stop goes on
// without the process crashing or anything freed being touched.
#include "comm/WorkerStop.h"

#include "comm/CommsLog.h"
#include "comm/SerialLink.h"
#include "support/CommTestSupport.h"

#include <gtest/gtest.h>
#include <vcl/Classes.h>
#include <win32ext.h>

#include <atomic>
#include <string>

namespace {

using namespace std::chrono_literals;

// A worker that ends when the stop event is set, or (Stuck) never: it then waits on an event nobody
// sets, as a worker caught in a call that does not watch the stop event.
class TestWorker : public TThread {
 public:
  TestWorker(bool Stuck, std::atomic<int>& Destroyed)
      : TThread(true), FStuck(Stuck), FDestroyed(Destroyed) {}
  ~TestWorker() override { ++FDestroyed; }
  HANDLE FCloseEvent = nullptr;
  HANDLE FNever = nullptr;
  HANDLE FStarted = nullptr;  // set once Execute runs

 protected:
  void Execute() override {
    if (FStarted != nullptr) {
      SetEvent(FStarted);
    }
    WaitForSingleObject(FStuck ? FNever : FCloseEvent, INFINITE);
    // A stuck worker never gets here; had it been let go after being freed, this would touch
    // freed memory (AddressSanitizer would report it).
    if (FStarted != nullptr) {
      ResetEvent(FStarted);
    }
  }

 private:
  bool FStuck;
  std::atomic<int>& FDestroyed;
};

class WorkerStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Namer.SetCommsLogFileName(LogPath);
    OpenCommsLog(LogPath, this);
  }
  void TearDown() override {
    CloseCommsLog(this);
    Namer.SetCommsLogFileName("");
    CloseHandle(CloseEvent);
  }
  commtest::PortMap Map;
  std::string LogPath = Map.file("comms.log");
  TSerialLink Namer{nullptr};
  HANDLE CloseEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> Destroyed{0};
};

TEST_F(WorkerStopTest, AWorkerThatEndsIsWaitedForAndFreed) {
  commtest::Watchdog Dog(30s, "worker stop");
  auto* Worker = new TestWorker(false, Destroyed);
  Worker->FCloseEvent = CloseEvent;
  Worker->Resume();
  StopWorker(Worker, CloseEvent, nullptr, PURGE_RXABORT | PURGE_RXCLEAR, "Closing Read Thread ",
             "Read thread not exiting.  Terminating it.");
  EXPECT_EQ(Worker, nullptr);
  EXPECT_EQ(Destroyed, 1);
  EXPECT_EQ(WaitForSingleObject(CloseEvent, 0), WAIT_OBJECT_0);  // the stop request stays set
  CloseCommsLog(this);
  EXPECT_EQ(commtest::ReadWholeFile(LogPath), "Closing Read Thread \r\n");
}

TEST_F(WorkerStopTest, AWorkerThatDoesNotEndIsEndedAfterTheWaitAndFreed) {
  commtest::Watchdog Dog(60s, "worker stop");
  HANDLE Never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  auto* Worker = new TestWorker(true, Destroyed);
  Worker->FCloseEvent = CloseEvent;
  Worker->FNever = Never;
  HANDLE Started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Worker->FStarted = Started;
  Worker->Resume();
  ASSERT_EQ(WaitForSingleObject(Started, 10000), WAIT_OBJECT_0);
  const auto Start = std::chrono::steady_clock::now();
  StopWorker(Worker, CloseEvent, nullptr, PURGE_TXABORT | PURGE_TXCLEAR, "Closing Write Thread",
             "Write thread not exiting.  Terminating it.");
  EXPECT_GE(std::chrono::steady_clock::now() - Start, 9s);  // it was given its time
  EXPECT_EQ(Worker, nullptr);
  EXPECT_EQ(Destroyed, 1);
  CloseCommsLog(this);
  EXPECT_EQ(commtest::ReadWholeFile(LogPath),
            "Closing Write Thread\r\nWrite thread not exiting.  Terminating it.\r\n");
  // Letting go of what the stuck worker waited on does not wake it into the freed object.
  SetEvent(Never);
  Sleep(100);
  EXPECT_EQ(WaitForSingleObject(Started, 0), WAIT_OBJECT_0);
  CloseHandle(Never);
  CloseHandle(Started);
}

}  // namespace
