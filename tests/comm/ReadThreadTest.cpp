// TReadThread against the scriptable device: what it hands to the owner, what it logs, how many
// hang-up requests it posts, for every row of its failure table and a stop in each state.
#include "comm/ReadThread.h"

#include "WorkerTestSupport.h"

#include "comm/CommMessages.h"
#include "comm/CommsLog.h"
#include "comm/SerialLink.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace workertest {
namespace {

// Names a parameterised case after its row.
const auto RowName = [](const auto& row_info) { return std::string(row_info.param.name); };

using Entries = std::vector<std::string>;

const std::string InvalidHandleLine =
    "ERROR_INVALID_HANDLE, Likely that the Service Provider has closed the port.";
const std::string EventArmed = "Waiting for a CommEvent (Error) to occur.";
const std::string ReadArmed = "Waiting for data from comm connection.";
const std::string GotData = "Got something from Comm port!!!";
const std::string Shutdown = "Read thread shutting down";

class ReadThreadTest : public WorkerTest {
 public:
  ~ReadThreadTest() override {
    // A test that failed half-way must not leave the worker waiting for ever.
    stop_.set();
    if (doomed_)
      SetEvent(*doomed_);
  }

  void make(std::optional<HANDLE> comm = std::nullopt) {
    thread_.emplace(comm.value_or(port_.handle()), doomed_.value_or(stop_.handle()),
                    notify_.handle());
  }
  void resume() { thread_->start(); }
  void start() {
    make();
    resume();
  }
  // Both requests are pending: the thread is in (or about to enter) its main wait.
  void wait_armed() {
    ASSERT_TRUE(port_.device().wait_event_pending(Patience));
    ASSERT_TRUE(port_.device().wait_read_pending(Patience));
  }
  void wait_ended() {
    ASSERT_TRUE(thread_->wait_ended()) << "the read thread did not end";
    notify_.collect();
  }
  void stop_and_wait() {
    stop_.set();
    wait_ended();
  }
  // What every end leaves: the receive side purged, no request of the thread outstanding.
  void expect_clean_end() {
    const auto purges = port_.device().purges();
    ASSERT_FALSE(purges.empty());
    EXPECT_EQ(purges.back(), PURGE_RXABORT | PURGE_RXCLEAR);
    EXPECT_FALSE(port_.device().wait_event_pending(0ms)) << "a comm-event wait outlived the thread";
    EXPECT_FALSE(port_.device().wait_read_pending(0ms)) << "a read outlived the thread";
  }

  // Starts the thread and returns once it is in its main wait with the log lock free: the test
  // may then hold the log lock to keep the thread at its next line. A line of the test's own
  // (Filler) comes first, sized so that the thread's second line, the last before the wait,
  // fills the log's 128-byte buffer and puts it on disk.
  void start_into_main_wait() {
    WriteLog(Filler.c_str());
    start();
    wait_armed();
    ASSERT_TRUE(log_.wait_size(128));
    // Taking the lock once waits out the line being written.
    std::lock_guard guard(LogLock);
  }
  static inline const std::string Filler = std::string(58, '=');

  // Waits until the blocks allocated since the test began and not yet released reach `count`
  // (the thread takes a block for each delivery and each comm event it handles).
  bool wait_blocks(long count) {
    return quorvant::test::wait_until([&] { return blocks_outstanding() >= count; }, Patience);
  }

  OpenPort& port() { return port_; }
  StopEvent& stop() { return stop_; }
  NotifyWindow& notify() { return notify_; }

 protected:
  Watchdog watchdog_{std::chrono::seconds(30)};
  LogCapture log_;
  OpenPort port_;
  StopEvent stop_;
  NotifyWindow notify_;
  std::optional<Running<TReadThread>> thread_;
  std::optional<HANDLE> doomed_;  // a stop event of the test's own, to be closed under the thread
};

TEST_F(ReadThreadTest, DeliversReceivedBytesWholeWithANulAfterThem) {
  const std::string bytes("AT\0I3\0\r\0", 8);
  start();
  wait_armed();
  port_.device().deliver(bytes);
  ASSERT_TRUE(notify_.wait_until([&] { return notify_.data().size() == 1; }));
  ASSERT_TRUE(port_.device().wait_read_pending(Patience));
  stop_and_wait();

  const Posted data = notify_.data().at(0);
  EXPECT_EQ(data.wParam, 8u);
  EXPECT_EQ(data.bytes, bytes);
  EXPECT_TRUE(data.nul_after_bytes);
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 0);
  EXPECT_TRUE(LogMatches(log_.close(), {EventArmed, ReadArmed, GotData, ReadArmed, Shutdown}));
  EXPECT_EQ(win32ext::debug_output(), "Time to Exit");
  expect_clean_end();
}

TEST_F(ReadThreadTest, ReadsOfTheFullBufferAreDeliveredInBlocksOf2048) {
  std::string bytes(5000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i % 253);
  start();
  wait_armed();
  port_.device().deliver(bytes);
  std::size_t received = 0;
  ASSERT_TRUE(notify_.wait_until([&] {
    received = 0;
    for (const Posted& data : notify_.data())
      received += data.bytes.size();
    return received == bytes.size();
  }));
  ASSERT_TRUE(port_.device().wait_read_pending(Patience));
  stop_and_wait();

  std::string joined;
  for (const Posted& data : notify_.data()) {
    EXPECT_LE(data.wParam, 2048u);
    EXPECT_EQ(data.wParam, data.bytes.size());
    EXPECT_TRUE(data.nul_after_bytes);
    joined += data.bytes;
  }
  EXPECT_EQ(joined, bytes);
  EXPECT_GE(notify_.data().size(), 3u);
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 0);
}

// ---- Line errors -------------------------------------------------------------------------------
struct LineErrorRow {
  const char* name;
  DWORD errors;  // the error word ClearCommError reads
  std::string text;
  // The flags alone raise no EV_ERR on the device (no flag at all, CE_RXOVER): the event is
  // forced onto the pending wait.
  bool force_event = false;
};
void PrintTo(const LineErrorRow& row, std::ostream* os) {
  *os << row.name;
}

class ReadThreadLineError : public ReadThreadTest,
                            public ::testing::WithParamInterface<LineErrorRow> {};

TEST_P(ReadThreadLineError, IsPostedAsDataWithItsText) {
  const LineErrorRow& row = GetParam();
  start();
  wait_armed();
  if (row.errors != 0)
    port_.device().raise_line_error(row.errors);
  if (row.force_event)
    port_.device().complete_wait_event(EV_ERR);
  ASSERT_TRUE(notify_.wait_until([&] { return !notify_.data().empty(); }));
  ASSERT_TRUE(port_.wait_calls("WaitCommEvent", 2));
  ASSERT_TRUE(port_.device().wait_event_pending(Patience));
  stop_and_wait();

  ASSERT_EQ(notify_.data().size(), 1u);
  const Posted data = notify_.data().at(0);
  EXPECT_EQ(data.bytes, row.text);
  EXPECT_EQ(data.wParam, row.text.size());
  EXPECT_TRUE(data.nul_after_bytes);
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 0);
  EXPECT_TRUE(LogMatches(log_.close(), {EventArmed, ReadArmed, EventArmed, Shutdown}));
  expect_clean_end();
}

const LineErrorRow LineErrorRows[] = {
    {"FrameAndOverrun", CE_FRAME | CE_OVERRUN, "Comm Event: CE_FRAME and CE_OVERRUN, EvtMask = 10"},
    {"NoFlag", 0, "Comm Event: NULL Error, EvtMask = 0", true},
    {"ReceiveQueueOverflow", CE_RXOVER, "Comm Event: EV_ERR Unknown EvtMask, EvtMask = 1", true},
    {"Parity", CE_RXPARITY, "Comm Event: CE_RXPARITY, EvtMask = 4"},
    {"AllFourParts", CE_FRAME | CE_OVERRUN | CE_RXPARITY | CE_RXOVER,
     "Comm Event: CE_FRAME and CE_OVERRUN and CE_RXPARITY and EV_ERR Unknown EvtMask, "
     "EvtMask = 15"},
};

INSTANTIATE_TEST_SUITE_P(Texts, ReadThreadLineError, ::testing::ValuesIn(LineErrorRows), RowName);

TEST_F(ReadThreadTest, LineErrorTextWhosePostIsRefusedIsReleased) {
  start();
  wait_armed();
  win32ext::fail_next("PostMessageA", ERROR_NOT_ENOUGH_QUOTA);
  port_.device().complete_wait_event(EV_ERR);
  ASSERT_TRUE(port_.wait_calls("WaitCommEvent", 2));
  ASSERT_TRUE(port_.device().wait_event_pending(Patience));
  stop_and_wait();

  // The event counts as dealt with: the thread goes on, and the text it could not hand over is
  // released (the fixture counts blocks).
  EXPECT_TRUE(notify_.received().empty());
  EXPECT_TRUE(LogMatches(log_.close(), {EventArmed, ReadArmed, EventArmed, Shutdown}));
  expect_clean_end();
}

TEST_F(ReadThreadTest, CommEventWithoutErrIsOnlyLogged) {
  start();
  wait_armed();
  port_.device().complete_wait_event(EV_RXCHAR);
  ASSERT_TRUE(port_.wait_calls("WaitCommEvent", 2));
  ASSERT_TRUE(port_.device().wait_event_pending(Patience));
  stop_and_wait();

  EXPECT_TRUE(notify_.received().empty());
  EXPECT_TRUE(
      LogMatches(log_.close(), {EventArmed, ReadArmed, "comm event 1", EventArmed, Shutdown}));
  // The text block made for the event is released (the fixture counts blocks).
  expect_clean_end();
}

// A comm event that is there when the thread arms its wait: WaitCommEvent completes at once, the
// thread handles the event with no request to ask for a result, and arms the wait again before
// it arms the read.
struct AtOnceEventRow {
  const char* name;
  DWORD event_word;
  Entries lines;                  // the event's own lines, before the re-armed wait's
  std::vector<std::string> data;  // what the event posts
};
void PrintTo(const AtOnceEventRow& row, std::ostream* os) {
  *os << row.name;
}

class ReadThreadAtOnceEvent : public ReadThreadTest,
                              public ::testing::WithParamInterface<AtOnceEventRow> {};

TEST_P(ReadThreadAtOnceEvent, IsHandledWithoutAResultAndTheWaitArmedAgain) {
  const AtOnceEventRow& row = GetParam();
  port_.device().complete_wait_event(row.event_word);
  start();
  wait_armed();
  ASSERT_TRUE(notify_.wait_until([&] { return notify_.data().size() == row.data.size(); }));
  stop_and_wait();

  Entries expected = row.lines;
  expected.insert(expected.end(), {EventArmed, ReadArmed, Shutdown});
  EXPECT_TRUE(LogMatches(log_.close(), expected));
  std::vector<std::string> data;
  for (const Posted& posted : notify_.data())
    data.push_back(posted.bytes);
  EXPECT_EQ(data, row.data);
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 0);
  // Two event waits, the first done at once, and no result asked for before the read.
  std::vector<std::string> calls;
  for (const auto& record : port_.device().calls()) {
    if (record.call == "ReadFile")
      break;
    if (record.call == "WaitCommEvent" || record.call == "GetOverlappedResult")
      calls.push_back(record.call);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"WaitCommEvent", "WaitCommEvent"}));
  expect_clean_end();
}

const AtOnceEventRow AtOnceEventRows[] = {
    {"WithoutErr", EV_RXCHAR, {"Event (Error) waiting before WaitCommEvent.", "comm event 1"}, {}},
    {"Err",
     EV_ERR,
     {"Event (Error) waiting before WaitCommEvent."},
     {"Comm Event: NULL Error, EvtMask = 0"}},
};

INSTANTIATE_TEST_SUITE_P(AtOnce, ReadThreadAtOnceEvent, ::testing::ValuesIn(AtOnceEventRows),
                         RowName);

// When a finished comm-event wait and a finished read are both there as the thread enters its
// main wait, the comm event is handled first: it comes before the read in the wait list. The log
// lies on a hung pipe, so the thread stays at its last line before the wait (which puts the log's
// buffer out) while the test ends both requests.
TEST_F(ReadThreadTest, ACommEventWinsOverAFinishedReadWhenBothAreThere) {
  log_.close();
  PipeLog log;
  WriteLog(Filler.c_str());
  start();
  wait_armed();
  ASSERT_TRUE(SetCommMask(port_.handle(), EV_ERR));       // the wait ends with an event word of 0
  ASSERT_TRUE(PurgeComm(port_.handle(), PURGE_RXABORT));  // the read ends, abandoned
  log.release();
  wait_ended();

  EXPECT_TRUE(
      LogMatches(log.close(),
                 {Filler, EventArmed, ReadArmed, "comm event 0", EventArmed,
                  ErrorLine("Unexpected GetOverlappedResult Read Error: ", ERROR_OPERATION_ABORTED),
                  ErrorLine("Unable to HandleReadEvent: ", ERROR_OPERATION_ABORTED), Shutdown}));
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 2);
  expect_clean_end();
}

// ---- The event mask ---------------------------------------------------------------------------
struct MaskRow {
  const char* name;
  std::optional<DWORD> owners_mask;  // what the owner set before the thread started
  DWORD watched;                     // the mask the thread leaves on the port
  bool unreadable = false;           // GetCommMask fails: the mask counts as 0
};
void PrintTo(const MaskRow& row, std::ostream* os) {
  *os << row.name;
}

class ReadThreadMask : public ReadThreadTest, public ::testing::WithParamInterface<MaskRow> {};

TEST_P(ReadThreadMask, GetsErrAddedAtStart) {
  const MaskRow& row = GetParam();
  if (row.owners_mask)
    SetCommMask(port_.handle(), *row.owners_mask);
  make();
  if (row.unreadable)
    win32ext::fail_next("GetCommMask", ERROR_GEN_FAILURE);
  resume();
  wait_armed();
  stop_and_wait();

  const auto masks = port_.device().masks();
  ASSERT_FALSE(masks.empty());
  EXPECT_EQ(masks.back(), row.watched);
  EXPECT_EQ(masks.size(), row.owners_mask ? 2u : 1u);
}

const MaskRow MaskRows[] = {
    {"NoneSet", std::nullopt, EV_ERR},
    {"Zero", 0, EV_ERR},
    {"CharsAndCts", EV_RXCHAR | EV_CTS, EV_RXCHAR | EV_CTS | EV_ERR},
    {"ErrAlready", EV_ERR | EV_BREAK, EV_ERR | EV_BREAK},
    {"Unreadable", EV_RXCHAR | EV_CTS, EV_ERR, true},
};

INSTANTIATE_TEST_SUITE_P(Masks, ReadThreadMask, ::testing::ValuesIn(MaskRows), RowName);

// ---- Failures ----------------------------------------------------------------------------------
// Each row makes the thread end one way; the log must hold the row's lines and then the exit
// path's line, and the owner gets the row's number of hang-up requests.
struct FailureRow {
  const char* name;
  std::function<void(ReadThreadTest&)> drive;
  Entries lines;  // before "Read thread shutting down"
  int hangups;
  int data = 0;              // UM_COMMDATA posted before the end
  bool port_reached = true;  // false: the thread was given a bad port handle
};
void PrintTo(const FailureRow& row, std::ostream* os) {
  *os << row.name;
}

class ReadThreadFailure : public ReadThreadTest,
                          public ::testing::WithParamInterface<FailureRow> {};

TEST_P(ReadThreadFailure, LogsAndAsksForHangUpAsTheTableSays) {
  const FailureRow& row = GetParam();
  row.drive(*this);
  wait_ended();

  Entries expected = row.lines;
  expected.push_back(Shutdown);
  EXPECT_TRUE(LogMatches(log_.close(), expected));
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), row.hangups);
  EXPECT_EQ(static_cast<int>(notify_.data().size()), row.data);
  EXPECT_EQ(win32ext::debug_output(), "");
  if (row.port_reached)
    expect_clean_end();
}

// The thread is started and has both requests pending.
void Armed(ReadThreadTest& t) {
  t.start();
  t.wait_armed();
}

HANDLE ClosedHandle() {
  HANDLE gone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(gone);
  return gone;
}

const FailureRow FailureRows[] = {
    {"ReadEventNotCreated",
     [](ReadThreadTest& t) {
       t.make();
       win32ext::fail_next("CreateEventA", ERROR_NOT_ENOUGH_MEMORY);
       t.resume();
     },
     {ErrorLine("Unable to CreateEvent: ", ERROR_NOT_ENOUGH_MEMORY)},
     1},
    {"CommEventEventNotCreated",
     [](ReadThreadTest& t) {
       t.make();
       win32ext::fail_next("CreateEventA", ERROR_NOT_ENOUGH_MEMORY, 1, 1);
       t.resume();
     },
     {ErrorLine("Unable to CreateEvent: ", ERROR_NOT_ENOUGH_MEMORY)},
     1},
    {"SetCommMaskFails",
     [](ReadThreadTest& t) {
       t.make(ClosedHandle());
       t.resume();
     },
     {ErrorLine("Unable to SetCommMask: ", ERROR_INVALID_HANDLE)},
     1,
     0,
     false},
    {"SetCommMaskRefused",
     [](ReadThreadTest& t) {
       t.make();
       win32ext::fail_next("SetCommMask", ERROR_GEN_FAILURE);
       t.resume();
     },
     {ErrorLine("Unable to SetCommMask: ", ERROR_GEN_FAILURE)},
     1},
    {"FirstEventWaitMeetsInvalidHandle",
     [](ReadThreadTest& t) {
       t.port().device().fail_next(win32ext::ScriptedCall::WaitCommEvent, ERROR_INVALID_HANDLE);
       t.start();
     },
     {InvalidHandleLine, ErrorLine("Unable to SetupCommEvent1: ", ERROR_INVALID_HANDLE)},
     1},
    {"FirstEventWaitFails",
     [](ReadThreadTest& t) {
       t.port().device().fail_next(win32ext::ScriptedCall::WaitCommEvent, ERROR_GEN_FAILURE);
       t.start();
     },
     {ErrorLine("Unexpected WaitCommEvent error: ", ERROR_GEN_FAILURE),
      ErrorLine("Unable to SetupCommEvent1: ", ERROR_GEN_FAILURE)},
     1},
    {"FirstReadMeetsInvalidHandle",
     [](ReadThreadTest& t) {
       t.port().device().fail_next(win32ext::ScriptedCall::ReadFile, ERROR_INVALID_HANDLE);
       t.start();
     },
     {EventArmed, InvalidHandleLine, ErrorLine("Unable to SetupReadEvent: ", ERROR_INVALID_HANDLE)},
     1},
    {"FirstReadFails",
     [](ReadThreadTest& t) {
       t.port().device().fail_next(win32ext::ScriptedCall::ReadFile, ERROR_GEN_FAILURE);
       t.start();
     },
     {EventArmed, ErrorLine("Unexpected ReadFile error: ", ERROR_GEN_FAILURE),
      ErrorLine("Unable to SetupReadEvent: ", ERROR_GEN_FAILURE)},
     2},
    {"EventResultMeetsInvalidHandle",
     [](ReadThreadTest& t) {
       Armed(t);
       t.port().device().fail_next(win32ext::ScriptedCall::GetOverlappedResult,
                                   ERROR_INVALID_HANDLE);
       t.port().device().complete_wait_event(EV_ERR);
     },
     {EventArmed, ReadArmed, InvalidHandleLine,
      ErrorLine("Unable HandleCommEvent: ", ERROR_INVALID_HANDLE)},
     1},
    {"EventResultFails",
     [](ReadThreadTest& t) {
       Armed(t);
       t.port().device().fail_next(win32ext::ScriptedCall::GetOverlappedResult, ERROR_GEN_FAILURE);
       t.port().device().complete_wait_event(EV_ERR);
     },
     {EventArmed, ReadArmed,
      ErrorLine("Unexpected GetOverlappedResult for WaitCommEvent: ", ERROR_GEN_FAILURE),
      ErrorLine("Unable HandleCommEvent: ", ERROR_GEN_FAILURE)},
     1},
    {"NoMemoryForTheErrorText",
     [](ReadThreadTest& t) {
       Armed(t);
       win32ext::fail_next("LocalAlloc", ERROR_NOT_ENOUGH_MEMORY);
       t.port().device().complete_wait_event(EV_ERR);
     },
     {EventArmed, ReadArmed, ErrorLine("LocalAlloc: ", ERROR_NOT_ENOUGH_MEMORY),
      ErrorLine("Unable HandleCommEvent: ", ERROR_NOT_ENOUGH_MEMORY)},
     1},
    {"ClearCommErrorFails",
     [](ReadThreadTest& t) {
       Armed(t);
       win32ext::fail_next("ClearCommError", ERROR_GEN_FAILURE);
       t.port().device().complete_wait_event(EV_ERR);
     },
     {EventArmed, ReadArmed, ErrorLine("ClearCommError: ", ERROR_GEN_FAILURE),
      ErrorLine("Unable HandleCommEvent: ", ERROR_GEN_FAILURE)},
     1},
    {"ClearCommErrorMeetsInvalidHandle",
     [](ReadThreadTest& t) {
       Armed(t);
       win32ext::fail_next("ClearCommError", ERROR_INVALID_HANDLE);
       t.port().device().complete_wait_event(EV_ERR);
     },
     {EventArmed, ReadArmed, InvalidHandleLine,
      ErrorLine("Unable HandleCommEvent: ", ERROR_INVALID_HANDLE)},
     1},
    {"RearmingTheEventWaitFails",
     [](ReadThreadTest& t) {
       Armed(t);
       t.port().device().fail_next(win32ext::ScriptedCall::WaitCommEvent, ERROR_GEN_FAILURE);
       t.port().device().complete_wait_event(EV_RXCHAR);
     },
     {EventArmed, ReadArmed, "comm event 1",
      ErrorLine("Unexpected WaitCommEvent error: ", ERROR_GEN_FAILURE),
      ErrorLine("Unable to SetupCommEvent2: ", ERROR_GEN_FAILURE)},
     1},
    {"RearmingTheEventWaitMeetsInvalidHandle",
     [](ReadThreadTest& t) {
       Armed(t);
       t.port().device().fail_next(win32ext::ScriptedCall::WaitCommEvent, ERROR_INVALID_HANDLE);
       t.port().device().complete_wait_event(EV_RXCHAR);
     },
     {EventArmed, ReadArmed, "comm event 1", InvalidHandleLine,
      ErrorLine("Unable to SetupCommEvent2: ", ERROR_INVALID_HANDLE)},
     1},
    {"ReadResultFails",
     [](ReadThreadTest& t) {
       Armed(t);
       t.port().device().fail_next(win32ext::ScriptedCall::GetOverlappedResult, ERROR_GEN_FAILURE);
       t.port().device().deliver("x");
     },
     {EventArmed, ReadArmed,
      ErrorLine("Unexpected GetOverlappedResult Read Error: ", ERROR_GEN_FAILURE),
      ErrorLine("Unable to HandleReadEvent: ", ERROR_GEN_FAILURE)},
     2},
    {"ReadResultMeetsInvalidHandle",
     [](ReadThreadTest& t) {
       Armed(t);
       t.port().device().fail_next(win32ext::ScriptedCall::GetOverlappedResult,
                                   ERROR_INVALID_HANDLE);
       t.port().device().deliver("x");
     },
     {EventArmed, ReadArmed, InvalidHandleLine,
      ErrorLine("Unable to HandleReadEvent: ", ERROR_INVALID_HANDLE)},
     1},
    {"ReadOfNoBytes",
     [](ReadThreadTest& t) {
       Armed(t);
       t.port().device().complete_read_empty();
     },
     {EventArmed, ReadArmed, AnyErrorLine("Unable to HandleReadEvent: ")},
     1},
    {"FirstReadOfNoBytesAtOnce",
     [](ReadThreadTest& t) {
       // Taken by the first read the thread makes, which then completes at once, empty.
       t.port().device().complete_read_empty();
       t.start();
     },
     {EventArmed, "Data waiting for ReadFile: ", AnyErrorLine("Unable to SetupReadEvent: ")},
     1},
    {"NoMemoryForTheData",
     [](ReadThreadTest& t) {
       Armed(t);
       win32ext::fail_next("LocalAlloc", ERROR_NOT_ENOUGH_MEMORY);
       t.port().device().deliver("x");
     },
     {EventArmed, ReadArmed, GotData, ErrorLine("LocalAlloc: ", ERROR_NOT_ENOUGH_MEMORY),
      ErrorLine("Unable to HandleReadEvent: ", ERROR_NOT_ENOUGH_MEMORY)},
     1},
    {"DataPostRefused",
     [](ReadThreadTest& t) {
       Armed(t);
       win32ext::fail_next("PostMessageA", ERROR_NOT_ENOUGH_QUOTA);
       t.port().device().deliver("x");
     },
     {EventArmed, ReadArmed, GotData,
      ErrorLine("Unable to HandleReadEvent: ", ERROR_NOT_ENOUGH_QUOTA)},
     1},
    {"RearmingTheReadFails",
     [](ReadThreadTest& t) {
       Armed(t);
       t.port().device().fail_next(win32ext::ScriptedCall::ReadFile, ERROR_GEN_FAILURE);
       t.port().device().deliver("x");
     },
     {EventArmed, ReadArmed, GotData, ErrorLine("Unexpected ReadFile error: ", ERROR_GEN_FAILURE)},
     2,
     1},
    {"RearmingTheReadMeetsInvalidHandle",
     [](ReadThreadTest& t) {
       Armed(t);
       t.port().device().fail_next(win32ext::ScriptedCall::ReadFile, ERROR_INVALID_HANDLE);
       t.port().device().deliver("x");
     },
     {EventArmed, ReadArmed, GotData, InvalidHandleLine},
     1,
     1},
    {"MainWaitGivesAnotherValue",
     [](ReadThreadTest& t) {
       // The main wait is the thread's only WaitForMultipleObjects (its zero-time looks at the
       // stop event are WaitForSingleObject's), so the first one of the test is its first.
       win32ext::return_next("WaitForMultipleObjects", WAIT_ABANDONED_0 + 2);
       t.start();
     },
     {EventArmed, ReadArmed, "Unexpected Wait return value 130"},
     1},
    {"MainWaitGivesAnotherValueAfterARead",
     [](ReadThreadTest& t) {
       // The first main wait is real and ends with the delivery; the second gives the value.
       win32ext::return_next("WaitForMultipleObjects", WAIT_TIMEOUT, 1, 1);
       Armed(t);
       t.port().device().deliver("x");
     },
     {EventArmed, ReadArmed, GotData, ReadArmed, "Unexpected Wait return value 258"},
     1,
     1},
};

INSTANTIATE_TEST_SUITE_P(Table, ReadThreadFailure, ::testing::ValuesIn(FailureRows), RowName);

// ---- A stop in each state ----------------------------------------------------------------------

TEST_F(ReadThreadTest, StopWhileWaitingEndsWithoutHangUp) {
  start();
  wait_armed();
  stop_and_wait();

  EXPECT_EQ(win32ext::debug_output(), "Time to Exit");
  EXPECT_TRUE(LogMatches(log_.close(), {EventArmed, ReadArmed, Shutdown}));
  EXPECT_TRUE(notify_.received().empty());
  expect_clean_end();
}

TEST_F(ReadThreadTest, StopWhileStartingIsNoticedByTheFirstArming) {
  make();
  stop_.set();
  resume();
  wait_ended();

  EXPECT_EQ(win32ext::debug_output(), "");
  EXPECT_TRUE(LogMatches(log_.close(), {AnyErrorLine("Unable to SetupCommEvent1: "), Shutdown}));
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 1);
  expect_clean_end();
  EXPECT_EQ(port_.calls("WaitCommEvent").size(), 0u);
}

TEST_F(ReadThreadTest, StopWhileStartingAfterTheEventWaitIsNoticedBeforeTheRead) {
  make();
  {
    // The event wait is the thread's first request; its line comes right after it, so with the
    // log lock held the thread is kept between the two arming steps.
    std::unique_lock hold(LogLock);
    resume();
    ASSERT_TRUE(port_.wait_calls("WaitCommEvent", 1));
    stop_.set();
  }
  wait_ended();

  EXPECT_EQ(win32ext::debug_output(), "");
  EXPECT_TRUE(
      LogMatches(log_.close(), {EventArmed, AnyErrorLine("Unable to SetupReadEvent: "), Shutdown}));
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 1);
  EXPECT_EQ(port_.calls("ReadFile").size(), 0u);
  // The event wait armed at start is ended before the thread's events are closed.
  expect_clean_end();
}

TEST_F(ReadThreadTest, StopWhileHandlingAReadIsNoticedByTheRearm) {
  // A burst far larger than one read: after the first read the thread stays in its re-arming
  // loop, taking 2048 bytes at a time from what is already there, without going back to its
  // wait. The test holds the log lock (the thread cannot pass its next line) while it sets the
  // stop, so the thread is known to be inside that loop, with reads still to take at once.
  constexpr std::size_t Chunk = 2048;
  constexpr std::size_t Chunks = 2048;
  const std::string burst(Chunk * Chunks, 'r');
  SetupComm(port_.handle(), static_cast<DWORD>(burst.size()), 4096);
  start();
  wait_armed();
  port_.device().deliver(burst);
  ASSERT_TRUE(notify_.wait_until([&] { return !notify_.data().empty(); }));
  {
    std::unique_lock hold(LogLock);
    stop_.set();
    // Reads taken so far, and at most one more before the thread blocks on the log: all of
    // them complete at once while this holds.
    ASSERT_LE((port_.calls("ReadFile").size() + 2) * Chunk, burst.size())
        << "the thread took the whole burst before the test could stop it";
  }
  wait_ended();

  EXPECT_EQ(win32ext::debug_output(), "") << "the stop must not be seen in the main wait";
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 1);
  const Entries entries = LogEntries(log_.close());
  // The first read, then reads taken at once, each with its two lines; nothing for the stop.
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(entries[0], EventArmed);
  EXPECT_EQ(entries[1], ReadArmed);
  EXPECT_EQ(entries[2], GotData);
  EXPECT_EQ(entries.back(), Shutdown);
  std::size_t at_once = 0;
  for (std::size_t i = 3; i + 1 < entries.size(); i += 2) {
    EXPECT_EQ(entries[i], "Data waiting for ReadFile: ");
    EXPECT_EQ(entries[i + 1], GotData);
    ++at_once;
  }
  EXPECT_EQ(entries.size(), 4 + 2 * at_once);
  EXPECT_EQ(notify_.data().size(), 1 + at_once);
  EXPECT_EQ(port_.calls("ReadFile").size(), 1 + at_once);
  std::string delivered;
  for (const Posted& data : notify_.data())
    delivered += data.bytes;
  EXPECT_EQ(delivered, burst.substr(0, delivered.size()));
  expect_clean_end();
}

TEST_F(ReadThreadTest, StopWhileHandlingACommEventIsNoticedByTheRearm) {
  start_into_main_wait();
  {
    // The thread takes its text block before it looks at the event and logs it: once the block
    // exists the thread is handling the event, and the log lock keeps it there until the stop
    // is set.
    std::unique_lock hold(LogLock);
    port_.device().complete_wait_event(EV_RXCHAR);
    ASSERT_TRUE(wait_blocks(1)) << "the event was not taken up";
    stop_.set();
  }
  wait_ended();

  EXPECT_EQ(win32ext::debug_output(), "");
  EXPECT_TRUE(LogMatches(log_.close(), {Filler, EventArmed, ReadArmed, "comm event 1",
                                        AnyErrorLine("Unable to SetupCommEvent2: "), Shutdown}));
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 1);
  EXPECT_EQ(port_.calls("WaitCommEvent").size(), 1u);
  expect_clean_end();
}

TEST_F(ReadThreadTest, FailingMainWaitIsLoggedAndAsksForHangUp) {
  // The stop event goes bad between the last zero-time test of the re-arm and the main wait: the
  // line-error path logs nothing until the re-armed wait's line, and the log lock holds the
  // thread there while the event is closed.
  HANDLE doomed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  doomed_ = doomed;
  start_into_main_wait();
  {
    std::unique_lock hold(LogLock);
    port_.device().complete_wait_event(EV_ERR);
    ASSERT_TRUE(port_.wait_calls("WaitCommEvent", 2));
    CloseHandle(doomed);
  }
  wait_ended();

  EXPECT_TRUE(
      LogMatches(log_.close(), {Filler, EventArmed, ReadArmed, EventArmed,
                                ErrorLine("Read WAIT_FAILED: ", ERROR_INVALID_HANDLE), Shutdown}));
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 1);
  ASSERT_EQ(notify_.data().size(), 1u);
  EXPECT_EQ(notify_.data()[0].bytes, "Comm Event: NULL Error, EvtMask = 0");
  expect_clean_end();
}

TEST_F(ReadThreadTest, LogThatCannotBeWrittenNeitherEndsNorChangesTheRun) {
  // A name is set but no file is open: every line raises EInOutError (file not open). The
  // thread reports it once and goes on as if the lines had been written.
  log_.close();
  UnwritableLog unwritable;
  start();
  wait_armed();
  port_.device().deliver("still here");
  ASSERT_TRUE(notify_.wait_until([&] { return notify_.data().size() == 1; }));
  ASSERT_TRUE(port_.device().wait_read_pending(Patience));
  port_.device().fail_next(win32ext::ScriptedCall::ReadFile, ERROR_GEN_FAILURE);
  port_.device().deliver("and more");
  wait_ended();
  unwritable.expect_reported_once();

  ASSERT_EQ(notify_.data().size(), 2u);
  EXPECT_EQ(notify_.data()[0].bytes, "still here");
  EXPECT_EQ(notify_.data()[1].bytes, "and more");
  // The re-arm after the second read failed: two hang-up requests, as with a working log.
  EXPECT_EQ(notify_.count(UM_COMMHANGUP), 2);
  expect_clean_end();
}

}  // namespace
}  // namespace workertest
