// Ending a worker for StopComm: a worker that ends on the stop request is waited for and freed; one
// that the wait does not see end (10000 ms pass, or the wait fails) is ended without its
// cooperation and kept, and the stop goes on without the process crashing, waiting for it again
// or anything freed being touched.
#include "comm/WorkerStop.h"

#include "comm/CommsLog.h"
#include "comm/SerialLink.h"
#include "support/CommTestSupport.h"

#include <gtest/gtest.h>
#include <vcl/Classes.h>
#include <win32ext/faults.h>
#include <win32ext/observation.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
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
    win32ext::clear_faults();
    Namer.SetCommsLogFileName(LogPath);
    OpenCommsLog(LogPath, this);
  }
  void TearDown() override {
    win32ext::clear_faults();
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
  EXPECT_EQ(commtest::read_whole_file(LogPath), "Closing Read Thread \r\n");
}

TEST_F(WorkerStopTest, AWorkerThatDoesNotEndIsEndedAfterTheWaitAndKept) {
  commtest::Watchdog Dog(60s, "worker stop");
  HANDLE Never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  auto* Worker = new TestWorker(true, Destroyed);
  Worker->FCloseEvent = CloseEvent;
  Worker->FNever = Never;
  HANDLE Started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Worker->FStarted = Started;
  Worker->Resume();
  ASSERT_EQ(WaitForSingleObject(Started, 10000), WAIT_OBJECT_0);
  // The stop's wait runs out at once instead of after its 10 s (the stuck-worker rows of the
  // lifecycle tests wait them out for real, through StopComm).
  win32ext::return_next("WaitForSingleObject", WAIT_TIMEOUT);
  StopWorker(Worker, CloseEvent, nullptr, PURGE_TXABORT | PURGE_TXCLEAR, "Closing Write Thread",
             "Write thread not exiting.  Terminating it.");
  EXPECT_EQ(Worker, nullptr);
  EXPECT_EQ(Destroyed, 0);  // kept, not freed
  CloseCommsLog(this);
  EXPECT_EQ(commtest::read_whole_file(LogPath),
            "Closing Write Thread\r\nWrite thread not exiting.  Terminating it.\r\n");
  // Letting go of what the stuck worker waited on does not wake it: it stays parked.
  SetEvent(Never);
  Sleep(100);
  EXPECT_EQ(WaitForSingleObject(Started, 0), WAIT_OBJECT_0);
  CloseHandle(Never);
  CloseHandle(Started);
}

// A worker held outside the platform's blocking calls, on a lock of the test's, as a worker is
// held on the comms log's lock or in a write of the log file on a hung file system: TerminateThread
// cannot park it there, and once let go it runs on into its own object.
class HeldWorker : public TThread {
 public:
  HeldWorker(std::mutex& Gate, std::atomic<int>& Destroyed, HANDLE Started, HANDLE RanOn)
      : TThread(true), FGate(Gate), FDestroyed(Destroyed), FStarted(Started), FRanOn(RanOn) {}
  ~HeldWorker() override { ++FDestroyed; }
  int FSteps = 0;  // written by the worker after the lock: into a freed object, had it been freed

 protected:
  void Execute() override {
    SetEvent(FStarted);
    { std::lock_guard<std::mutex> Hold(FGate); }
    ++FSteps;
    SetEvent(FRanOn);
    // The first blocking call of the platform after the lock: a terminated thread parks here.
    WaitForSingleObject(FRanOn, 0);
    ++FSteps;
  }

 private:
  std::mutex& FGate;
  std::atomic<int>& FDestroyed;
  HANDLE FStarted;
  HANDLE FRanOn;
};

// How the stop's wait for the worker ends without seeing the thread end.
struct StopWaitRow {
  const char* Name;
  std::function<void()> Arm;
};

void PrintTo(const StopWaitRow& Row, std::ostream* Os) {
  *Os << Row.Name;
}

class WorkerStopWaitTest : public WorkerStopTest,
                           public ::testing::WithParamInterface<StopWaitRow> {};

TEST_P(WorkerStopWaitTest, AWorkerHeldOutsideThePlatformIsEndedAndKeptNotFreed) {
  commtest::Watchdog Dog(60s, "stop of a worker held outside the platform");
  std::mutex Gate;
  std::unique_lock<std::mutex> Hold(Gate);
  HANDLE Started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE RanOn = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  auto* Worker = new HeldWorker(Gate, Destroyed, Started, RanOn);
  HeldWorker* const Kept = Worker;
  Worker->Resume();
  ASSERT_EQ(WaitForSingleObject(Started, 10000), WAIT_OBJECT_0);
  const long Parked = win32ext::threads_parked();

  // The stop's wait is the next WaitForSingleObject of the process. The stop runs beside the
  // test, which stays free to let the worker go should the stop wait for it after all.
  GetParam().Arm();
  auto Stop = std::async(std::launch::async, [&] {
    StopWorker(Worker, CloseEvent, nullptr, PURGE_RXABORT | PURGE_RXCLEAR, "Closing Read Thread ",
               "Read thread not exiting.  Terminating it.");
  });
  const bool Returned = Stop.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(Returned) << "the stop waited for a worker it did not see end";
  Hold.unlock();
  Stop.wait();
  EXPECT_EQ(Worker, nullptr);
  EXPECT_EQ(Destroyed, 0) << "a worker that was not seen to end was freed";
  CloseCommsLog(this);
  EXPECT_EQ(commtest::read_whole_file(LogPath),
            "Closing Read Thread \r\nRead thread not exiting.  Terminating it.\r\n");

  // Let go, the worker runs on into its kept object, then parks at its next blocking call.
  ASSERT_EQ(WaitForSingleObject(RanOn, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(commtest::PumpUntil([&] { return win32ext::threads_parked() == Parked + 1; }, 10s));
  EXPECT_EQ(Kept->FSteps, 1);
  CloseHandle(Started);
  CloseHandle(RanOn);
}

const StopWaitRow StopWaitRows[] = {
    {"TimesOut", [] { win32ext::return_next("WaitForSingleObject", WAIT_TIMEOUT); }},
    {"Fails", [] { win32ext::fail_next("WaitForSingleObject", ERROR_INVALID_HANDLE); }},
};

INSTANTIATE_TEST_SUITE_P(StopWait, WorkerStopWaitTest, ::testing::ValuesIn(StopWaitRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
