// TWriteThread against the scriptable device: what it writes, in which order, what it logs and
// when it asks the owner to hang up, for every way it can end.
#include "comm/WriteThread.h"

#include "WorkerTestSupport.h"

#include "comm/CommMessages.h"
#include "comm/CommsLog.h"
#include "comm/SerialLink.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace workertest {
namespace {

// Names a parameterised case after its row.
const auto RowName = [](const auto& row_info) { return std::string(row_info.param.name); };

const std::string InvalidHandleLine =
    "ERROR_INVALID_HANDLE, Likely that the Service Provider has closed the port.";
const std::string Shutdown = "Write thread shutting down";
const std::string Writing = "Writing to comm port";

class WriteThreadTest : public WorkerTest {
 protected:
  ~WriteThreadTest() override {
    // A test that failed half-way must not leave the worker waiting for ever.
    stop_.set();
  }

  // Starts the worker; its stop event is the fixture's unless the test hands another.
  void start(std::optional<HANDLE> close_event = std::nullopt) {
    make(close_event);
    thread_->start();
  }
  // Makes the worker suspended, as StartComm does before it writes the fields and resumes it.
  void make(std::optional<HANDLE> close_event = std::nullopt) {
    thread_.emplace(port_.handle(), close_event.value_or(stop_.handle()), notify_.handle());
  }
  void resume() { thread_->start(); }

  // Posts a thread message as SendData does. The worker's queue exists only from its first
  // PeekMessageA on, so the first post of a test may have to be repeated until it is taken.
  void post_message(UINT message, WPARAM wparam, LPARAM lparam) {
    DWORD error = ERROR_SUCCESS;
    const bool ended = quorvant::test::wait_until(
        [&] {
          if (PostThreadMessageA(thread_->thread_id(), message, wparam, lparam)) {
            error = ERROR_SUCCESS;
            return true;
          }
          error = GetLastError();
          return error != ERROR_INVALID_THREAD_ID;
        },
        Patience);
    ASSERT_TRUE(ended) << "the write thread made no queue";
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
  }

  // A write request as SendData makes it: a block of the bytes and a 0.
  void post_write(std::string_view bytes) {
    char* block = static_cast<char*>(LocalAlloc(LPTR, bytes.size() + 1));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, bytes.data(), bytes.size());
    post_message(UM_COMMWRITE, bytes.size(), reinterpret_cast<LPARAM>(block));
  }

  void stop_and_wait() {
    stop_.set();
    wait_ended();
  }

  void wait_ended() {
    ASSERT_TRUE(thread_->wait_ended()) << "the write thread did not end";
    notify_.collect();
  }

  std::vector<DWORD> write_sizes() const {
    std::vector<DWORD> sizes;
    for (const auto& record : port_.calls("WriteFile"))
      sizes.push_back(record.value);
    return sizes;
  }

  // The worker ended with the transmit side purged (the last purge of the device).
  void expect_purged() {
    const auto purges = port_.device().purges();
    ASSERT_FALSE(purges.empty());
    EXPECT_EQ(purges.back(), PURGE_TXABORT | PURGE_TXCLEAR);
  }

  Watchdog watchdog_{std::chrono::seconds(30)};
  LogCapture log_;
  OpenPort port_;
  StopEvent stop_;
  NotifyWindow notify_;
  std::optional<Running<TWriteThread>> thread_;
};

TEST_F(WriteThreadTest, WritesBlocksInPostingOrder) {
  start();
  post_write("first ");
  post_write("second ");
  post_write("third");
  ASSERT_TRUE(port_.device().wait_written(18, Patience));
  stop_and_wait();

  EXPECT_EQ(port_.device().written(), "first second third");
  EXPECT_EQ(write_sizes(), (std::vector<DWORD>{6, 7, 5}));
  EXPECT_EQ(log_.close(), Lines({Writing, Writing, Writing, Shutdown}));
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 0);
  expect_purged();
}

TEST_F(WriteThreadTest, ZeroByteRequestMakesOneZeroByteWriteAndGoesOn) {
  start();
  post_write("");
  post_write("x");
  ASSERT_TRUE(port_.device().wait_written(1, Patience));
  stop_and_wait();

  EXPECT_EQ(write_sizes(), (std::vector<DWORD>{0, 1}));
  EXPECT_EQ(port_.device().written(), "x");
  EXPECT_EQ(log_.close(), Lines({Writing, Writing, Shutdown}));
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 0);
}

TEST_F(WriteThreadTest, LongestRequestIsContinuedWhereAPartialWriteStopped) {
  std::string data(65535, '\0');
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 7 + i / 251);
  port_.device().accept_partial_write(1000);
  start();
  post_write(data);
  ASSERT_TRUE(port_.device().wait_written(data.size(), Patience));
  stop_and_wait();

  // Each call asks for all the bytes still to go.
  EXPECT_EQ(write_sizes(), (std::vector<DWORD>{65535, 64535}));
  EXPECT_EQ(port_.device().written(), data);
  EXPECT_EQ(log_.close(), Lines({Writing, Shutdown}));
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 0);
}

TEST_F(WriteThreadTest, OtherThreadMessagesAreLoggedAndSkipped) {
  start();
  post_message(WM_QUIT, 0, 0);
  post_message(WM_USER + 7, 1, 2);
  post_write("ok");
  ASSERT_TRUE(port_.device().wait_written(2, Patience));
  stop_and_wait();

  EXPECT_EQ(port_.device().written(), "ok");
  EXPECT_EQ(log_.close(),
            Lines({"Unexpected message posted to Write thread: 18",
                   "Unexpected message posted to Write thread: 1031", Writing, Shutdown}));
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 0);
}

TEST_F(WriteThreadTest, StopDuringPendingWriteAbortsItAndDropsTheQueue) {
  port_.device().hold_writes(true);
  start();
  post_write("held");
  ASSERT_TRUE(port_.wait_calls("WriteFile", 1));
  post_write("queued one");
  post_write("queued two");
  stop_and_wait();

  // No line and no hang-up for the stop; the pending write was aborted by the purge, its block
  // and the blocks still queued are released (the fixture counts them), none is written.
  EXPECT_EQ(log_.close(), Lines({Writing, Shutdown}));
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 0);
  EXPECT_EQ(write_sizes(), (std::vector<DWORD>{4}));
  expect_purged();
  port_.device().hold_writes(false);
  EXPECT_EQ(port_.device().written(), "");
  EXPECT_EQ(blocks_outstanding(), 0);
}

TEST_F(WriteThreadTest, RequestTakenAfterTheStopIsDroppedUnwritten) {
  // The first write is held on the device; behind it wait a message that is logged and a
  // request. The log lock is held while the first write is let go, so the thread cannot get past
  // the line of the next message before the stop is set: the request is taken after the stop.
  port_.device().hold_writes(true);
  start();
  post_write("first");
  ASSERT_TRUE(port_.wait_calls("WriteFile", 1));
  post_message(WM_USER + 7, 0, 0);
  post_write("never");
  {
    std::unique_lock hold(LogLock);
    port_.device().hold_writes(false);
    ASSERT_TRUE(port_.device().wait_written(5, Patience));
    stop_.set();
  }
  wait_ended();

  EXPECT_EQ(port_.device().written(), "first");
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 0);
  // Whether the stop came before or after the thread took the logged message, it is found right
  // after taking a message, and nothing is logged for it.
  const std::string log = log_.close();
  EXPECT_TRUE(log == Lines({Writing, Shutdown}) ||
              log == Lines({Writing, "Unexpected message posted to Write thread: 1031", Shutdown}))
      << log;
  expect_purged();
}

TEST_F(WriteThreadTest, RequestsPostedBeforeTheQueueExistsAreRefused) {
  thread_.emplace(port_.handle(), stop_.handle(), notify_.handle());
  // Still suspended: the thread has not looked at its queue yet.
  EXPECT_FALSE(PostThreadMessageA(thread_->thread_id(), UM_COMMWRITE, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  thread_->start();
  stop_and_wait();
  EXPECT_EQ(log_.close(), Lines({Shutdown}));
}

TEST_F(WriteThreadTest, LogThatCannotBeWrittenNeitherEndsNorChangesTheRun) {
  // A name is set but no file is open: every line raises EInOutError (file not open). The
  // thread reports it once and goes on writing as if the lines had been written.
  log_.close();
  UnwritableLog unwritable;
  start();
  post_message(WM_USER + 7, 0, 0);
  post_write("one ");
  post_write("two");
  ASSERT_TRUE(port_.device().wait_written(7, Patience));
  port_.device().fail_next(win32ext::ScriptedCall::WriteFile, ERROR_GEN_FAILURE);
  post_write("lost");
  wait_ended();
  unwritable.expect_reported_once();

  EXPECT_EQ(port_.device().written(), "one two");
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 1);
  expect_purged();
}

// ---- Causes of ending ----------------------------------------------------------------------
// Each row drives the thread to its end one way and names what is logged before
// "Write thread shutting down" and whether the owner is asked to hang up.
class WriteThreadEnding;

struct EndingRow {
  const char* name;
  std::function<void(WriteThreadEnding&)> drive;
  std::function<std::vector<std::string>()> lines;
  int hangups;
  bool wrote_nothing = true;
};
void PrintTo(const EndingRow& row, std::ostream* os) {
  *os << row.name;
}

class WriteThreadEnding : public WriteThreadTest, public ::testing::WithParamInterface<EndingRow> {
 public:
  using WriteThreadTest::make;
  using WriteThreadTest::post_write;
  using WriteThreadTest::resume;
  using WriteThreadTest::start;
  using WriteThreadTest::stop_;
  OpenPort& port() { return port_; }
};

TEST_P(WriteThreadEnding, LogsAndAsksForHangUpAsTheTableSays) {
  const EndingRow& row = GetParam();
  row.drive(*this);
  wait_ended();

  std::string expected;
  for (const std::string& line : row.lines())
    expected += line + "\r\n";
  expected += Shutdown + "\r\n";
  EXPECT_EQ(log_.close(), expected);
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), row.hangups);
  EXPECT_EQ(notify_.received().size(), static_cast<std::size_t>(row.hangups));
  if (row.wrote_nothing) {
    EXPECT_EQ(port_.device().written(), "");
  }
  expect_purged();
  // An ended thread has no queue: the owner's next request is refused.
  EXPECT_FALSE(PostThreadMessageA(thread_->thread_id(), UM_COMMWRITE, 0, 0));
}

// Holds the device's writes, posts one request and waits until its WriteFile has been called.
void PendingWrite(WriteThreadEnding& t) {
  t.port().device().hold_writes(true);
  t.start();
  t.post_write("held");
  ASSERT_TRUE(t.port().wait_calls("WriteFile", 1));
}

// Lets the held write complete, its GetOverlappedResult failing with `error`. The write must have
// gone pending first: let go between the call and that, it would complete inside WriteFile, and
// GetOverlappedResult would never be called.
void ReleaseHeldWriteFailing(WriteThreadEnding& t, DWORD error) {
  ASSERT_TRUE(t.port().device().wait_write_pending(Patience));
  t.port().device().fail_next(win32ext::ScriptedCall::GetOverlappedResult, error);
  t.port().device().hold_writes(false);
}

const EndingRow EndingRows[] = {
    {"WriteEventNotCreated",
     [](WriteThreadEnding& t) {
       t.make();
       win32ext::fail_next("CreateEventA", ERROR_NOT_ENOUGH_MEMORY);
       t.resume();
     },
     [] { return std::vector<std::string>{ErrorLine("Unable to CreateEvent: ", 8)}; }, 1},
    {"StopWhileIdle",
     [](WriteThreadEnding& t) {
       t.start();
       t.stop_.set();
     },
     [] { return std::vector<std::string>{}; }, 0},
    {"IdleWaitFailed",
     [](WriteThreadEnding& t) {
       // A stop event that has been closed: the idle wait cannot be made.
       HANDLE gone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
       CloseHandle(gone);
       t.start(gone);
     },
     [] { return std::vector<std::string>{ErrorLine("Write WAIT_FAILED: ", 6)}; }, 1},
    {"IdleWaitGaveAnotherValue",
     [](WriteThreadEnding& t) {
       // The thread's first idle wait is the first MsgWaitForMultipleObjects of the test.
       win32ext::return_next("MsgWaitForMultipleObjects", WAIT_TIMEOUT);
       t.start();
     },
     [] { return std::vector<std::string>{"Unexpected Wait return value 258"}; }, 1},
    {"InvalidHandleFromWriteFile",
     [](WriteThreadEnding& t) {
       t.port().device().fail_next(win32ext::ScriptedCall::WriteFile, ERROR_INVALID_HANDLE);
       t.start();
       t.post_write("lost");
     },
     [] {
       return std::vector<std::string>{Writing, InvalidHandleLine};
     },
     0},
    {"InvalidHandleFromGetOverlappedResult",
     [](WriteThreadEnding& t) {
       PendingWrite(t);
       ReleaseHeldWriteFailing(t, ERROR_INVALID_HANDLE);
     },
     [] {
       return std::vector<std::string>{Writing, InvalidHandleLine};
     },
     0, false},
    {"OtherWriteFileError",
     [](WriteThreadEnding& t) {
       t.port().device().fail_next(win32ext::ScriptedCall::WriteFile, ERROR_GEN_FAILURE);
       t.start();
       t.post_write("lost");
     },
     [] {
       return std::vector<std::string>{Writing, ErrorLine("Error to writing to CommFile", 31),
                                       "Closing TAPI"};
     },
     1},
    {"StopWhileWritePending",
     [](WriteThreadEnding& t) {
       PendingWrite(t);
       t.stop_.set();
     },
     [] { return std::vector<std::string>{Writing}; }, 0},
    {"WaitDuringAWriteFailed",
     [](WriteThreadEnding& t) {
       // Armed before the write goes pending: its wait is the first WaitForMultipleObjects of
       // the test (the zero-time looks at the stop event are WaitForSingleObject's).
       win32ext::fail_next("WaitForMultipleObjects", ERROR_NOT_ENOUGH_MEMORY);
       PendingWrite(t);
     },
     [] {
       return std::vector<std::string>{Writing, ErrorLine("Write WAIT_FAILED: ", 8)};
     },
     1},
    {"WaitDuringAWriteGaveAnotherValue",
     [](WriteThreadEnding& t) {
       win32ext::return_next("WaitForMultipleObjects", WAIT_ABANDONED_0);
       PendingWrite(t);
     },
     [] {
       return std::vector<std::string>{Writing, "Unexpected Wait return value 128"};
     },
     1},
    {"OtherGetOverlappedResultError",
     [](WriteThreadEnding& t) {
       PendingWrite(t);
       ReleaseHeldWriteFailing(t, ERROR_GEN_FAILURE);
     },
     [] {
       return std::vector<std::string>{
           Writing, ErrorLine("Error writing to CommFile while waiting", 31), "Closing TAPI"};
     },
     1, false},
};

INSTANTIATE_TEST_SUITE_P(CausesOfEnding, WriteThreadEnding, ::testing::ValuesIn(EndingRows),
                         RowName);

}  // namespace
}  // namespace workertest
