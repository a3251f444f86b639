// TThread on Win32 threads, on every system: created suspended, started once, its handle and
// thread id, the terminate flag, freeing while running, TerminateThread, free-on-terminate and
// priorities.
#include <vcl/Classes.h>
#include <vcl/SysUtils.h>

#include <windows.h>

#include <gtest/gtest.h>

#include "common/wait_until.h"
#include "support/ThreadFixture.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;
using vcl_test::TCounting;
using vcl_test::ThreadTest;

// Runs until told to stop through the terminate flag, then takes a while to wind up, as a
// worker that closes its handles does. What it saw goes to the trace the test names, outside the
// object: the destructor that stops it is the base's, when the object's own members are gone.
struct TPoliteTrace {
  std::atomic<bool> Started{false};
  std::atomic<bool> SawTerminate{false};
  std::atomic<bool> Ended{false};
};
TPoliteTrace* PoliteTrace = nullptr;

class TPolite : public TThread {
 public:
  explicit TPolite(bool CreateSuspended) : TThread(CreateSuspended) {}

 protected:
  void Execute() override {
    TPoliteTrace& Trace = *PoliteTrace;
    Trace.Started = true;
    while (!Terminated()) {
      Sleep(5);
    }
    Trace.SawTerminate = true;
    // Long enough that a destructor which only set the flag would be back before this ends.
    Sleep(100);
    Trace.Ended = true;
  }
};

TEST_F(ThreadTest, ASuspendedThreadRunsOnResumeAndItsHandleSignalsTheEnd) {
  TCounting Thread(true);
  EXPECT_TRUE(Thread.Suspended());
  EXPECT_FALSE(Thread.FreeOnTerminate());
  EXPECT_EQ(WaitForSingleObject(Thread.Handle(), 100), WAIT_TIMEOUT) << "must not start alone";
  EXPECT_EQ(Thread.Runs.load(), 0);
  Thread.Resume();
  EXPECT_EQ(WaitForSingleObject(Thread.Handle(), 10000), WAIT_OBJECT_0);
  EXPECT_EQ(Thread.WaitFor(), 7u);
  EXPECT_EQ(Thread.Runs.load(), 1);
  EXPECT_TRUE(Thread.Finished());
  DWORD Code = 0;
  EXPECT_TRUE(GetExitCodeThread(Thread.Handle(), &Code));
  EXPECT_EQ(Code, 7u);
}

TEST_F(ThreadTest, StartRunsASuspendedThreadOnceAndRefusesASecondStart) {
  TCounting Thread(true);
  Thread.Start();
  Thread.WaitFor();
  EXPECT_EQ(Thread.Runs.load(), 1);
  EXPECT_THROW(Thread.Start(), EThread);
}

TEST_F(ThreadTest, AThreadCreatedRunningStartsOnceConstructed) {
  auto Thread = std::make_unique<TCounting>(false);
  Thread->AfterConstruction();
  Thread->WaitFor();
  EXPECT_EQ(Thread->Runs.load(), 1);
}

TEST_F(ThreadTest, FreeingANeverStartedThreadDoesNotRunItsBody) {
  TPoliteTrace Trace;
  PoliteTrace = &Trace;
  auto Thread = std::make_unique<TPolite>(true);
  EXPECT_NE(Thread->Handle(), nullptr);
  Thread.reset();
  EXPECT_FALSE(Trace.Started.load()) << "Execute ran for a thread nobody started";
}

// Waits for its thread queue to take a message, then reports it.
class TListening : public TThread {
 public:
  explicit TListening(bool CreateSuspended) : TThread(CreateSuspended) {
    Ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~TListening() override { CloseHandle(Ready); }
  HANDLE Ready;
  std::atomic<UINT> Received{0};
  std::atomic<WPARAM> Payload{0};

 protected:
  void Execute() override {
    MSG Message{};
    PeekMessageA(&Message, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    SetEvent(Ready);
    if (GetMessageA(&Message, nullptr, 0, 0) > 0) {
      Payload = Message.wParam;
      Received = Message.message;
    }
  }
};

TEST_F(ThreadTest, ThreadIdTakesPostedThreadMessages) {
  TListening Thread(true);
  Thread.Resume();
  ASSERT_EQ(WaitForSingleObject(Thread.Ready, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(GetThreadId(Thread.Handle()), Thread.ThreadID());
  ASSERT_TRUE(PostThreadMessageA(Thread.ThreadID(), WM_USER + 1, 42, 0));
  Thread.WaitFor();
  EXPECT_EQ(Thread.Received.load(), WM_USER + 1);
  EXPECT_EQ(Thread.Payload.load(), 42u);
  // Once ended, the queue refuses posts, as the write worker's does.
  EXPECT_FALSE(PostThreadMessageA(Thread.ThreadID(), WM_USER + 1, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST_F(ThreadTest, FreeingARunningThreadTerminatesAndWaitsForIt) {
  TPoliteTrace Trace;
  PoliteTrace = &Trace;
  auto Thread = std::make_unique<TPolite>(true);
  Thread->Resume();
  ASSERT_TRUE(quorvant::test::wait_until([&] { return Trace.Started.load(); }, 10s));
  Thread.reset();
  // The body left its loop because of the flag, and had ended before the destructor returned.
  EXPECT_TRUE(Trace.SawTerminate.load());
  EXPECT_TRUE(Trace.Ended.load());
}

// Counts stuck threads that came back from their wait; static, so that a thread that does is
// still harmless once its object is gone.
std::atomic<int> StuckReturned{0};

// Blocks on an event only the test sets, and only after TerminateThread: a thread that comes back
// from that wait was not ended.
class TStuck : public TThread {
 public:
  explicit TStuck(bool CreateSuspended) : TThread(CreateSuspended) {
    Never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Waiting = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~TStuck() override {
    CloseHandle(Never);
    CloseHandle(Waiting);
  }
  HANDLE Never;
  HANDLE Waiting;

 protected:
  void Execute() override {
    SetEvent(Waiting);
    WaitForSingleObject(Never, INFINITE);
    ++StuckReturned;
  }
};

TEST_F(ThreadTest, AThreadEndedWithTerminateThreadCanBeFreedSafely) {
  auto Thread = std::make_unique<TStuck>(true);
  Thread->Resume();
  ASSERT_EQ(WaitForSingleObject(Thread->Waiting, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(Thread->Handle(), 50), WAIT_TIMEOUT);
  const int ReturnedBefore = StuckReturned;
  ASSERT_TRUE(TerminateThread(Thread->Handle(), 0));
  EXPECT_EQ(WaitForSingleObject(Thread->Handle(), 10000), WAIT_OBJECT_0);
  // The wait's event set, then the object freed: a thread still running would come back now.
  SetEvent(Thread->Never);
  // A thread that comes back does so at once; 200 ms is a generous grace, not a sync.
  Thread.reset();
  EXPECT_FALSE(quorvant::test::wait_until([&] { return StuckReturned != ReturnedBefore; }, 200ms));
}

class TSelfFreeing : public TThread {
 public:
  TSelfFreeing(std::atomic<bool>& Gone) : TThread(true), FGone(Gone) {}
  ~TSelfFreeing() override { FGone = true; }

 protected:
  void Execute() override {}

 private:
  std::atomic<bool>& FGone;
};

TEST_F(ThreadTest, FreeOnTerminateFreesTheObjectOnItsOwnThread) {
  std::atomic<bool> Gone{false};
  auto* Thread = new TSelfFreeing(Gone);  // frees itself
  Thread->SetFreeOnTerminate(true);
  Thread->Resume();
  EXPECT_TRUE(quorvant::test::wait_until([&] { return Gone.load(); }, 10s));
}

TEST_F(ThreadTest, PriorityMapsOntoTheWin32Priorities) {
  TCounting Thread(true);
  for (TThreadPriority Priority : {tpLowest, tpHigher, tpHighest, tpNormal}) {
    Thread.SetPriority(Priority);
    EXPECT_EQ(Thread.Priority(), Priority);
  }
  Thread.SetPriority(tpHighest);
  EXPECT_EQ(GetThreadPriority(Thread.Handle()), THREAD_PRIORITY_HIGHEST);
  Thread.Resume();
  Thread.WaitFor();
}

}  // namespace
