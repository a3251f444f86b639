// The Win32 request rules on the scriptable device: what a pseudo-terminal cannot show (line
// errors, faults, short, stuck and stalled writes, stalled reads, forced events) and the rules that
// do not depend on the device at all.
#include <scripted_device.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "serial_support.h"
#include "common/wait_until.h"

namespace {

using namespace quorvant::test;
using win32ext::ScriptedDevice;

class ScriptedTest : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    ASSERT_TRUE(device_.link_as("COM3"));
    port_ = open_port("COM3");
    ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
  }
  void TearDown() override {
    if (port_ != INVALID_HANDLE_VALUE)
      CloseHandle(port_);
    SerialTest::TearDown();
  }

  // Polls ClearCommError until the engine has taken delivered bytes into the port's input
  // buffer, which no event shows; `stat` and `errors` (when given) hold what the last call said.
  void await_input(COMSTAT& stat, DWORD* errors = nullptr) {
    bool failed = false;
    // The caller checks the count it is left with, so the wait's own result adds nothing.
    (void)wait_until(
        [&] {
          failed = !ClearCommError(port_, errors, &stat);
          return failed || stat.cbInQue != 0;
        },
        2s);
    ASSERT_FALSE(failed) << "ClearCommError: " << GetLastError();
  }

  ScriptedDevice device_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

TEST_F(ScriptedTest, IsACharacterDeviceHeldExclusively) {
  EXPECT_EQ(GetFileType(port_), static_cast<DWORD>(FILE_TYPE_CHAR));
  EXPECT_EQ(open_port("COM3"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(open_port(device_.path().c_str()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(CloseHandle(port_));
  port_ = open_port("com3");  // any case
  EXPECT_NE(port_, INVALID_HANDLE_VALUE);
  EXPECT_EQ(device_.opens(), 2);
}

TEST_F(ScriptedTest, IntervalTimeOutEndsAReadAfterTheLastBurst) {
  ASSERT_TRUE(set_timeouts(port_, 100, 0, 0));
  Event event;
  OVERLAPPED o = overlapped_for(event);
  char buffer[64] = {};
  DWORD got = 0;
  ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &o));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  // No byte yet, so no interval timer: the read stays pending well past the interval.
  EXPECT_FALSE(event.signalled(300));
  EXPECT_FALSE(GetOverlappedResult(port_, &o, &got, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  device_.deliver("AT");
  device_.deliver("I3", 20ms);  // well within the interval: the same read
  ASSERT_TRUE(GetOverlappedResult(port_, &o, &got, TRUE));
  EXPECT_EQ(std::string(buffer, got), "ATI3");
  EXPECT_TRUE(event.signalled());
}

TEST_F(ScriptedTest, FullBufferEndsAReadAtOnce) {
  ASSERT_TRUE(set_timeouts(port_, 0, 0, 0));
  device_.deliver("0123456789");
  Event event;
  OVERLAPPED o = overlapped_for(event);
  char buffer[4] = {};
  DWORD got = 0;
  if (!ReadFile(port_, buffer, sizeof buffer, &got, &o)) {
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(GetOverlappedResult(port_, &o, &got, TRUE));
  }
  EXPECT_EQ(std::string(buffer, got), "0123");
  // The rest waits in the input buffer, and a read of it completes at once.
  COMSTAT stat{};
  DWORD errors = 0;
  ASSERT_TRUE(ClearCommError(port_, &errors, &stat));
  EXPECT_EQ(stat.cbInQue, 6u);
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, &o));
  EXPECT_EQ(std::string(buffer, got), "4567");
  EXPECT_TRUE(event.signalled());
}

struct TimeoutRow {
  const char* name;
  COMMTIMEOUTS timeouts;
  const char* buffered;  // in the input buffer before the read
  const char* later;     // delivered 50 ms after the read starts (nullptr: nothing)
  const char* expected;  // what the read returns
};

class ReadRules : public ScriptedTest, public ::testing::WithParamInterface<TimeoutRow> {};

TEST_P(ReadRules, ReadReturns) {
  const TimeoutRow& row = GetParam();
  COMMTIMEOUTS t = row.timeouts;
  ASSERT_TRUE(SetCommTimeouts(port_, &t));
  if (*row.buffered != '\0') {
    device_.deliver(row.buffered);
    COMSTAT stat{};
    // The delivery is due at once; ClearCommError's count shows it has been taken in. The read
    // below shows whether it was.
    (void)wait_until(
        [&] {
          ClearCommError(port_, nullptr, &stat);
          return stat.cbInQue != 0;
        },
        1s);
  }
  if (row.later != nullptr)
    device_.deliver(row.later, 50ms);
  Event event;
  OVERLAPPED o = overlapped_for(event);
  char buffer[8] = {};
  DWORD got = 0;
  if (!ReadFile(port_, buffer, sizeof buffer, &got, &o)) {
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(GetOverlappedResult(port_, &o, &got, TRUE));
  }
  EXPECT_EQ(std::string(buffer, got), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    CommTimeouts, ReadRules,
    ::testing::Values(
        TimeoutRow{"ImmediateEmpty", {MAXDWORD, 0, 0, 0, 0}, "", "late", ""},
        TimeoutRow{"ImmediateBuffered", {MAXDWORD, 0, 0, 0, 0}, "ab", "late", "ab"},
        TimeoutRow{"FirstByteBuffered", {MAXDWORD, MAXDWORD, 5000, 0, 0}, "ab", "late", "ab"},
        TimeoutRow{"FirstByteWaits", {MAXDWORD, MAXDWORD, 5000, 0, 0}, "", "late", "late"},
        TimeoutRow{"FirstByteTimesOut", {MAXDWORD, MAXDWORD, 100, 0, 0}, "", nullptr, ""},
        TimeoutRow{"TotalTimesOutEmpty", {0, 0, 100, 0, 0}, "", nullptr, ""},
        TimeoutRow{"TotalTimesOutPartial", {0, 10, 100, 0, 0}, "abc", nullptr, "abc"},
        TimeoutRow{"IntervalAfterBuffered", {100, 0, 0, 0, 0}, "abc", nullptr, "abc"},
        TimeoutRow{"IntervalJoinsBursts", {1000, 0, 0, 0, 0}, "ab", "cd", "abcd"},
        TimeoutRow{"AllZeroWaitsForFull", {0, 0, 0, 0, 0}, "abcd", "efgh", "abcdefgh"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ScriptedTest, WaitCommEventReportsMaskedEventsOnly) {
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR | EV_ERR));
  DWORD mask = 0;
  ASSERT_TRUE(GetCommMask(port_, &mask));
  EXPECT_EQ(mask, EV_RXCHAR | EV_ERR);
  Event event;
  OVERLAPPED o = overlapped_for(event);
  DWORD word = 0xDEAD;
  ASSERT_FALSE(WaitCommEvent(port_, &word, &o));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  device_.raise_events(EV_CTS);  // not in the mask
  EXPECT_FALSE(event.signalled(100));
  device_.raise_line_error(CE_FRAME);
  DWORD unused = 0;
  ASSERT_TRUE(GetOverlappedResult(port_, &o, &unused, TRUE));
  EXPECT_EQ(word, static_cast<DWORD>(EV_ERR));
  DWORD errors = 0;
  ASSERT_TRUE(ClearCommError(port_, &errors, nullptr));
  EXPECT_EQ(errors, static_cast<DWORD>(CE_FRAME));
  ASSERT_TRUE(ClearCommError(port_, &errors, nullptr));
  EXPECT_EQ(errors, 0u);  // read and cleared
}

TEST_F(ScriptedTest, EventsBeforeTheWaitEndItAtOnce) {
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
  device_.deliver("x");
  Event event;
  OVERLAPPED o = overlapped_for(event);
  DWORD word = 0;
  BOOL at_once = WaitCommEvent(port_, &word, &o);
  if (!at_once) {
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    DWORD unused = 0;
    ASSERT_TRUE(GetOverlappedResult(port_, &o, &unused, TRUE));
  }
  EXPECT_EQ(word, static_cast<DWORD>(EV_RXCHAR));
}

TEST_F(ScriptedTest, SetCommMaskEndsAPendingWaitWithZero) {
  ASSERT_TRUE(SetCommMask(port_, EV_ERR));
  Event event;
  OVERLAPPED o = overlapped_for(event);
  DWORD word = 0xDEAD;
  ASSERT_FALSE(WaitCommEvent(port_, &word, &o));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  // A second wait while one is pending is refused.
  DWORD other = 0;
  Event other_event;
  OVERLAPPED o2 = overlapped_for(other_event);
  EXPECT_FALSE(WaitCommEvent(port_, &other, &o2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(SetCommMask(port_, EV_ERR | EV_BREAK));
  DWORD unused = 0;
  ASSERT_TRUE(GetOverlappedResult(port_, &o, &unused, TRUE));
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(device_.masks(), (std::vector<DWORD>{EV_ERR, EV_ERR | EV_BREAK}));
}

TEST_F(ScriptedTest, WaitWithEmptyMaskIsRefused) {
  DWORD word = 0;
  Event event;
  OVERLAPPED o = overlapped_for(event);
  EXPECT_FALSE(WaitCommEvent(port_, &word, &o));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ScriptedTest, ForcedEventEndsTheWaitWithItsWord) {
  ASSERT_TRUE(SetCommMask(port_, EV_ERR));
  Event event;
  OVERLAPPED o = overlapped_for(event);
  DWORD word = 0;
  ASSERT_FALSE(WaitCommEvent(port_, &word, &o));
  ASSERT_TRUE(device_.wait_event_pending(5s));
  device_.complete_wait_event(EV_RING | EV_ERR);
  DWORD unused = 0;
  ASSERT_TRUE(GetOverlappedResult(port_, &o, &unused, TRUE));
  EXPECT_EQ(word, static_cast<DWORD>(EV_RING | EV_ERR));
  // Armed before the wait: the wait ends at once.
  device_.complete_wait_event(EV_BREAK);
  EXPECT_TRUE(WaitCommEvent(port_, &word, &o));
  EXPECT_EQ(word, static_cast<DWORD>(EV_BREAK));
  EXPECT_TRUE(event.signalled());
  // A request that ended at once reads as ended in its OVERLAPPED too.
  EXPECT_TRUE(GetOverlappedResult(port_, &o, &unused, FALSE));
  EXPECT_EQ(o.Internal, 0u);
}

// A port call made to fail by its Win32 name, as any call of the layer is (win32ext::fail_next).
struct FaultRow {
  const char* name;
  std::string_view function;
  DWORD error;
};

class Faults : public ScriptedTest, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(Faults, NextCallFailsWithTheGivenCodeThenWorks) {
  const FaultRow& row = GetParam();
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
  ASSERT_TRUE(set_timeouts(port_, MAXDWORD, 0, 0));
  win32ext::fail_next(row.function, row.error);
  Event event;
  char buffer[8];
  DWORD n = 0;
  auto call = [&] {
    OVERLAPPED o = overlapped_for(event);
    if (row.function == "ReadFile")
      return ReadFile(port_, buffer, sizeof buffer, &n, &o);
    if (row.function == "WriteFile")
      return WriteFile(port_, "x", 1, &n, &o);
    if (row.function == "WaitCommEvent") {
      DWORD word = 0;
      BOOL ok = WaitCommEvent(port_, &word, &o);
      if (!ok && GetLastError() == ERROR_IO_PENDING) {
        SetCommMask(port_, EV_RXCHAR);  // ends it
        return GetOverlappedResult(port_, &o, &n, TRUE);
      }
      return ok;
    }
    ReadFile(port_, buffer, sizeof buffer, &n, &o);
    return GetOverlappedResult(port_, &o, &n, TRUE);
  };
  EXPECT_FALSE(call());
  EXPECT_EQ(GetLastError(), row.error);
  EXPECT_TRUE(call()) << GetLastError();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Faults,
    ::testing::Values(FaultRow{"ReadInvalidHandle", "ReadFile", ERROR_INVALID_HANDLE},
                      FaultRow{"ReadGeneral", "ReadFile", ERROR_GEN_FAILURE},
                      FaultRow{"WriteInvalidHandle", "WriteFile", ERROR_INVALID_HANDLE},
                      FaultRow{"WriteNotReady", "WriteFile", ERROR_NOT_READY},
                      FaultRow{"WaitInvalidHandle", "WaitCommEvent", ERROR_INVALID_HANDLE},
                      FaultRow{"WaitGeneral", "WaitCommEvent", ERROR_GEN_FAILURE},
                      FaultRow{"ResultInvalidHandle", "GetOverlappedResult", ERROR_INVALID_HANDLE},
                      FaultRow{"ResultAborted", "GetOverlappedResult", ERROR_OPERATION_ABORTED}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ScriptedTest, EmptyReadCompletesWithNothing) {
  ASSERT_TRUE(set_timeouts(port_, 250, 0, 0));
  Event event;
  OVERLAPPED o = overlapped_for(event);
  char buffer[16];
  DWORD got = 99;
  ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &o));
  ASSERT_TRUE(device_.wait_read_pending(5s));
  device_.complete_read_empty();
  ASSERT_TRUE(GetOverlappedResult(port_, &o, &got, TRUE));
  EXPECT_EQ(got, 0u);
}

TEST_F(ScriptedTest, PartialWriteReportsTheCountTaken) {
  device_.accept_partial_write(3);
  Event event;
  OVERLAPPED o = overlapped_for(event);
  DWORD written = 0;
  if (!WriteFile(port_, "ATI3\r", 5, &written, &o)) {
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(GetOverlappedResult(port_, &o, &written, TRUE));
  }
  EXPECT_EQ(written, 3u);
  ASSERT_TRUE(WriteFile(port_, "I3\r", 3, &written, &o));
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(device_.written(), "ATII3\r");
}

enum class Abort { kPurge, kCancel, kClose };

class HeldWrite : public ScriptedTest, public ::testing::WithParamInterface<Abort> {};

TEST_P(HeldWrite, StaysPendingUntilAborted) {
  device_.hold_writes(true);
  Event event;
  OVERLAPPED o = overlapped_for(event);
  DWORD written = 0;
  ASSERT_FALSE(WriteFile(port_, "ATH3\r", 5, &written, &o));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_FALSE(event.signalled(200));
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(port_, nullptr, &stat));
  EXPECT_EQ(stat.cbOutQue, 5u);
  switch (GetParam()) {
    case Abort::kPurge:
      ASSERT_TRUE(PurgeComm(port_, PURGE_TXABORT | PURGE_TXCLEAR));
      break;
    case Abort::kCancel:
      ASSERT_TRUE(CancelIo(port_));
      break;
    case Abort::kClose:
      ASSERT_TRUE(CloseHandle(port_));
      port_ = INVALID_HANDLE_VALUE;
      break;
  }
  // Ended before the call returned.
  EXPECT_TRUE(event.signalled());
  EXPECT_EQ(o.Internal & 0xFFFF, static_cast<ULONG_PTR>(ERROR_OPERATION_ABORTED));
  if (port_ != INVALID_HANDLE_VALUE) {
    EXPECT_FALSE(GetOverlappedResult(port_, &o, &written, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  }
  EXPECT_EQ(device_.written(), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, HeldWrite,
                         ::testing::Values(Abort::kPurge, Abort::kCancel, Abort::kClose));

// What ends a stalled request once a purge and a cancel have passed it by.
enum class StallEnd { kClose, kRelease, kVanish, kAbortOnError };

struct StalledRow {
  const char* name;
  bool read;  // a stalled read; otherwise a stalled write
  // The stall begins while the request is pending (as a driver hangs under a reader that is
  // already waiting); otherwise before the request is made.
  bool while_pending;
  StallEnd end;
  DWORD error;        // what the request ends with; 0: success
  const char* moved;  // what the read returned, or what reached the device from the write
};

class Stalled : public ScriptedTest, public ::testing::WithParamInterface<StalledRow> {};

// A hung driver: the request stays pending through PURGE_TXABORT / PURGE_RXABORT and CancelIo,
// which end a held one before they return, and ends only by the handle's close or the device's
// own doing. A stalled read is not served meanwhile: neither the bytes that come nor its
// time-out end it.
TEST_P(Stalled, SurvivesPurgeAndCancelIo) {
  const StalledRow& row = GetParam();
  if (row.end == StallEnd::kAbortOnError) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port_, &dcb));
    dcb.fAbortOnError = 1;
    ASSERT_TRUE(SetCommState(port_, &dcb));
  }
  ASSERT_TRUE(set_timeouts(port_, 0, 0, 100));  // a read ends 100 ms after it began
  auto stall = [&](bool on) {
    if (row.read)
      device_.stall_reads(on);
    else
      device_.stall_writes(on);
  };
  if (!row.while_pending)
    stall(true);
  Event event;
  OVERLAPPED o = overlapped_for(event);
  char buffer[8] = {};
  DWORD moved = 0;
  if (row.read) {
    ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &moved, &o));
  } else {
    ASSERT_FALSE(WriteFile(port_, "ATH3\r", 5, &moved, &o));
  }
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  if (row.while_pending)
    stall(true);
  ASSERT_TRUE(
      PurgeComm(port_, row.read ? PURGE_RXABORT | PURGE_RXCLEAR : PURGE_TXABORT | PURGE_TXCLEAR));
  ASSERT_TRUE(CancelIo(port_));
  EXPECT_FALSE(event.signalled());
  if (row.read) {
    EXPECT_FALSE(event.signalled(150));  // past its time-out
    device_.deliver("OK");               // wakes the engine, past the time-out
    EXPECT_FALSE(event.signalled(150));
  }
  EXPECT_FALSE(GetOverlappedResult(port_, &o, &moved, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  EXPECT_TRUE(row.read ? device_.wait_read_pending(0ms) : device_.wait_write_pending(0ms));

  switch (row.end) {
    case StallEnd::kClose:
      ASSERT_TRUE(CloseHandle(port_));
      port_ = INVALID_HANDLE_VALUE;
      break;
    case StallEnd::kRelease:
      stall(false);
      break;
    case StallEnd::kVanish:
      device_.vanish(ERROR_DEVICE_NOT_CONNECTED);
      break;
    case StallEnd::kAbortOnError:
      device_.raise_line_error(CE_FRAME);
      break;
  }
  // A closed handle takes no GetOverlappedResult: its end is read from the event and the
  // OVERLAPPED, as the owner of a request still pending at the close would read it.
  ASSERT_TRUE(event.signalled(5000));
  EXPECT_EQ(o.Internal & 0xFFFF, static_cast<ULONG_PTR>(row.error));
  if (port_ != INVALID_HANDLE_VALUE) {
    const BOOL done = GetOverlappedResult(port_, &o, &moved, FALSE);
    EXPECT_EQ(done ? DWORD{0} : GetLastError(), row.error);
  }
  if (row.read) {
    EXPECT_EQ(std::string(buffer, o.InternalHigh), row.moved);
  } else {
    EXPECT_EQ(device_.written(), row.moved);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, Stalled,
    ::testing::Values(
        StalledRow{"WriteClose", false, false, StallEnd::kClose, ERROR_OPERATION_ABORTED, ""},
        StalledRow{"WriteRelease", false, false, StallEnd::kRelease, 0, "ATH3\r"},
        StalledRow{"WriteVanish", false, false, StallEnd::kVanish, ERROR_DEVICE_NOT_CONNECTED, ""},
        StalledRow{"WriteAbortOnError", false, false, StallEnd::kAbortOnError,
                   ERROR_OPERATION_ABORTED, ""},
        StalledRow{"ReadClose", true, true, StallEnd::kClose, ERROR_OPERATION_ABORTED, ""},
        StalledRow{"ReadRelease", true, true, StallEnd::kRelease, 0, "OK"},
        StalledRow{"ReadVanish", true, true, StallEnd::kVanish, ERROR_DEVICE_NOT_CONNECTED, ""},
        StalledRow{"ReadStalledFirstRelease", true, false, StallEnd::kRelease, 0, "OK"}),
    [](const ::testing::TestParamInfo<StalledRow>& row) { return std::string(row.param.name); });

// What a thread stuck on a held write works on; freed by the test once the thread has been given
// up, as an owner frees its worker.
struct StuckWriter {
  HANDLE port = nullptr;
  Event event;
  OVERLAPPED o{};
};

// Set by a stuck writer that came back from the call it was stuck in; static so that writing it
// is harmless even when the test has gone.
std::atomic<int> g_writer_returned{0};

DWORD WINAPI waits_for_held_write(LPVOID parameter) {
  auto* work = static_cast<StuckWriter*>(parameter);
  DWORD written = 0;
  if (!WriteFile(work->port, "held", 4, &written, &work->o) && GetLastError() == ERROR_IO_PENDING)
    GetOverlappedResult(work->port, &work->o, &written, TRUE);
  ++g_writer_returned;
  return 0;
}

DWORD WINAPI writes_synchronously(LPVOID parameter) {
  auto* work = static_cast<StuckWriter*>(parameter);
  DWORD written = 0;
  WriteFile(work->port, "held", 4, &written, nullptr);
  ++g_writer_returned;
  return 0;
}

struct StuckWriteRow {
  const char* name;
  DWORD open_flags;
  LPTHREAD_START_ROUTINE routine;
  const char* stuck_in;  // the device's record of the call the thread sleeps in
  DWORD record_value;
};

class StuckWrite : public ScriptedTest, public ::testing::WithParamInterface<StuckWriteRow> {};

// A write that will never end keeps its waiter in the serial engine, not in a kernel wait;
// TerminateThread must still release the owner at once and park the waiter there.
TEST_P(StuckWrite, TerminateParksTheWaiter) {
  const StuckWriteRow& row = GetParam();
  const int returned_before = g_writer_returned;
  const long parked_before = win32ext::threads_parked();
  ASSERT_TRUE(CloseHandle(port_));
  port_ = open_port("COM3", row.open_flags);
  ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
  device_.hold_writes(true);
  auto work = std::make_unique<StuckWriter>();
  work->port = port_;
  work->o = overlapped_for(work->event);
  HANDLE thread = CreateThread(nullptr, 0, row.routine, work.get(), 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(wait_until([&] {
    for (const auto& record : device_.calls()) {
      if (record.call == row.stuck_in && record.value == row.record_value)
        return true;
    }
    return false;
  }));
  EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);

  ASSERT_TRUE(TerminateThread(thread, 99));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  // Parked while the write is still held: nothing but the termination woke it.
  ASSERT_TRUE(wait_until([&] { return win32ext::threads_parked() > parked_before; }));
  EXPECT_EQ(device_.written(), "");

  // The owner closes the port (which ends the write into the record) and frees the record.
  ASSERT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;
  work.reset();
  EXPECT_EQ(g_writer_returned, returned_before);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 99u);
  EXPECT_TRUE(CloseHandle(thread));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, StuckWrite,
    ::testing::Values(StuckWriteRow{"GetOverlappedResult", FILE_FLAG_OVERLAPPED,
                                    waits_for_held_write, "GetOverlappedResult", TRUE},
                      StuckWriteRow{"SynchronousWriteFile", 0, writes_synchronously, "WriteFile",
                                    4}),
    [](const ::testing::TestParamInfo<StuckWriteRow>& row) { return std::string(row.param.name); });

TEST_F(ScriptedTest, CancelIoLeavesOtherThreadsRequests) {
  ASSERT_TRUE(set_timeouts(port_, 0, 0, 0));
  Event event;
  OVERLAPPED o = overlapped_for(event);
  char buffer[4];
  DWORD got = 0;
  ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &o));
  std::thread([&] { EXPECT_TRUE(CancelIo(port_)); }).join();
  EXPECT_FALSE(event.signalled(100));
  ASSERT_TRUE(CancelIo(port_));
  EXPECT_FALSE(GetOverlappedResult(port_, &o, &got, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
}

TEST_F(ScriptedTest, CloseEndsEveryPendingRequestBeforeItReturns) {
  ASSERT_TRUE(SetCommMask(port_, EV_ERR));
  ASSERT_TRUE(set_timeouts(port_, 250, 0, 0));
  Event read_event, wait_event;
  OVERLAPPED read_o = overlapped_for(read_event);
  OVERLAPPED wait_o = overlapped_for(wait_event);
  char buffer[16];
  DWORD got = 0, word = 0;
  ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &read_o));
  ASSERT_FALSE(WaitCommEvent(port_, &word, &wait_o));
  // A synchronous waiter on another thread is released too.
  std::thread waiter([&] {
    DWORD n = 0;
    EXPECT_FALSE(GetOverlappedResult(port_, &read_o, &n, TRUE));
  });
  ASSERT_TRUE(device_.wait_read_pending(5s));
  std::this_thread::sleep_for(50ms);  // let the waiter block (it passes either way)
  ASSERT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;
  EXPECT_TRUE(read_event.signalled());
  EXPECT_TRUE(wait_event.signalled());
  waiter.join();
  EXPECT_TRUE(device_.wait_closed(1s));
  // The handle is gone: every call on it fails as for a bad handle.
  EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &read_o));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ScriptedTest, VanishingDeviceEndsPendingAndFailsLaterRequests) {
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
  Event read_event, wait_event;
  OVERLAPPED read_o = overlapped_for(read_event);
  OVERLAPPED wait_o = overlapped_for(wait_event);
  char buffer[16];
  DWORD got = 0, word = 0;
  ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &read_o));
  ASSERT_FALSE(WaitCommEvent(port_, &word, &wait_o));
  device_.vanish(ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_FALSE(GetOverlappedResult(port_, &read_o, &got, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_FALSE(GetOverlappedResult(port_, &wait_o, &got, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_FALSE(WriteFile(port_, "x", 1, &got, &read_o));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &read_o));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
}

TEST_F(ScriptedTest, AbortOnErrorFailsRequestsUntilTheErrorIsCleared) {
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port_, &dcb));
  dcb.fAbortOnError = 1;
  ASSERT_TRUE(SetCommState(port_, &dcb));
  ASSERT_TRUE(set_timeouts(port_, 0, 0, 0));
  Event event;
  OVERLAPPED o = overlapped_for(event);
  char buffer[16];
  DWORD got = 0;
  ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &o));
  device_.raise_line_error(CE_RXPARITY);
  EXPECT_FALSE(GetOverlappedResult(port_, &o, &got, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_FALSE(WriteFile(port_, "x", 1, &got, &o));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  DWORD errors = 0;
  ASSERT_TRUE(ClearCommError(port_, &errors, nullptr));
  EXPECT_EQ(errors, static_cast<DWORD>(CE_RXPARITY));
  EXPECT_TRUE(WriteFile(port_, "x", 1, &got, &o));
}

TEST_F(ScriptedTest, NullBytesAreDroppedWithFNull) {
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port_, &dcb));
  dcb.fNull = 1;
  ASSERT_TRUE(SetCommState(port_, &dcb));
  ASSERT_TRUE(set_timeouts(port_, 100, 0, 0));
  device_.deliver(std::string("O\0K\0", 4));
  Event event;
  OVERLAPPED o = overlapped_for(event);
  char buffer[16];
  DWORD got = 0;
  if (!ReadFile(port_, buffer, sizeof buffer, &got, &o)) {
    ASSERT_TRUE(GetOverlappedResult(port_, &o, &got, TRUE));
  }
  EXPECT_EQ(std::string(buffer, got), "OK");
}

TEST_F(ScriptedTest, SynchronousHandleWaitsInTheCall) {
  ASSERT_TRUE(CloseHandle(port_));
  port_ = open_port("COM3", 0);
  ASSERT_NE(port_, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(set_timeouts(port_, 50, 0, 0));
  device_.deliver("RING", 100ms);
  char buffer[16];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "RING");
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(port_, "ATA\r", 4, &written, nullptr));
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(device_.written(), "ATA\r");
}

TEST_F(ScriptedTest, RecordsWhatWasApplied) {
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port_, &dcb));
  dcb.BaudRate = CBR_2400;
  ASSERT_TRUE(SetCommState(port_, &dcb));
  dcb.ByteSize = 4;  // refused: not recorded
  EXPECT_FALSE(SetCommState(port_, &dcb));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(set_timeouts(port_, 250, 0, 0));
  ASSERT_TRUE(SetupComm(port_, 8192, 1024));
  ASSERT_TRUE(PurgeComm(port_, PURGE_RXABORT | PURGE_RXCLEAR));
  EXPECT_FALSE(PurgeComm(port_, 0x10));
  ASSERT_EQ(device_.applied_states().size(), 1u);
  EXPECT_EQ(device_.applied_states()[0].BaudRate, CBR_2400);
  ASSERT_EQ(device_.timeouts().size(), 1u);
  EXPECT_EQ(device_.timeouts()[0].ReadIntervalTimeout, 250u);
  EXPECT_EQ(device_.purges(), (std::vector<DWORD>{0x000A, 0x10}));
  DCB back{};
  ASSERT_TRUE(GetCommState(port_, &back));
  EXPECT_EQ(back.BaudRate, CBR_2400);
  EXPECT_EQ(back.ByteSize, 8);
  EXPECT_EQ(device_.queue_sizes(), (std::vector<win32ext::ScriptedQueueSizes>{{8192, 1024}}));
  int setups = 0;
  for (const auto& record : device_.calls()) {
    if (record.call == "SetupComm") {
      ++setups;
      EXPECT_EQ(record.value, 8192u);
      EXPECT_EQ(record.second, 1024u);
    } else {
      EXPECT_EQ(record.second, 0u) << record.call;
    }
  }
  EXPECT_EQ(setups, 1);
  EXPECT_EQ(GetFileType(port_), static_cast<DWORD>(FILE_TYPE_CHAR));
  ASSERT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;
  std::vector<std::string> names;
  for (const auto& record : device_.calls())
    names.push_back(record.call);
  EXPECT_EQ(names,
            (std::vector<std::string>{"GetCommState", "SetCommState", "SetCommState",
                                      "SetCommTimeouts", "SetupComm", "PurgeComm", "PurgeComm",
                                      "GetCommState", "GetFileType", "CloseHandle"}));
}

TEST_F(ScriptedTest, TxEmptyFollowsACompletedWrite) {
  ASSERT_TRUE(SetCommMask(port_, EV_TXEMPTY));
  Event event;
  OVERLAPPED o = overlapped_for(event);
  DWORD word = 0;
  ASSERT_FALSE(WaitCommEvent(port_, &word, &o));
  DWORD written = 0;
  Event write_event;
  OVERLAPPED wo = overlapped_for(write_event);
  WriteFile(port_, "AT\r", 3, &written, &wo);
  DWORD unused = 0;
  ASSERT_TRUE(GetOverlappedResult(port_, &o, &unused, TRUE));
  EXPECT_EQ(word, static_cast<DWORD>(EV_TXEMPTY));
}

// Output written while the mask left EV_TXEMPTY out is watched once the mask takes it in: its
// end is reported, as it would be had the mask held it all along.
TEST_F(ScriptedTest, TxEmptyComesForOutputWrittenBeforeTheMaskAskedForIt) {
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
  device_.hold_output(3);
  Event write_event;
  OVERLAPPED wo = overlapped_for(write_event);
  DWORD written = 0;
  if (!WriteFile(port_, "AT\r", 3, &written, &wo)) {
    ASSERT_TRUE(GetOverlappedResult(port_, &wo, &written, TRUE));
  }
  ASSERT_EQ(written, 3u);

  ASSERT_TRUE(SetCommMask(port_, EV_TXEMPTY));
  Event event;
  OVERLAPPED o = overlapped_for(event);
  DWORD word = 0;
  ASSERT_FALSE(WaitCommEvent(port_, &word, &o));
  EXPECT_FALSE(event.signalled(50));  // still on its way out
  device_.hold_output(0);
  ASSERT_TRUE(event.signalled(5000));
  DWORD unused = 0;
  ASSERT_TRUE(GetOverlappedResult(port_, &o, &unused, FALSE));
  EXPECT_EQ(word, static_cast<DWORD>(EV_TXEMPTY));
}

TEST_F(ScriptedTest, WriteTotalTimeOutEndsAStuckWriteWithWhatWasWritten) {
  COMMTIMEOUTS t{0, 0, 0, 0, 100};
  ASSERT_TRUE(SetCommTimeouts(port_, &t));
  device_.hold_writes(true);
  Event event;
  OVERLAPPED o = overlapped_for(event);
  DWORD written = 99;
  ASSERT_FALSE(WriteFile(port_, "ATZ\r", 4, &written, &o));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(GetOverlappedResult(port_, &o, &written, TRUE));
  EXPECT_EQ(written, 0u);
}

TEST_F(ScriptedTest, ACompletedRequestNeverWritesAgain) {
  ASSERT_TRUE(set_timeouts(port_, 50, 0, 0));
  Event event;
  OVERLAPPED o = overlapped_for(event);
  char buffer[8] = {};
  DWORD got = 0;
  ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &o));
  device_.deliver("one");
  ASSERT_TRUE(GetOverlappedResult(port_, &o, &got, TRUE));
  ASSERT_EQ(std::string(buffer, got), "one");
  // The caller reuses its memory; later bytes go to the input buffer, not there.
  std::memset(buffer, '#', sizeof buffer);
  o.Internal = 0x1234;
  o.InternalHigh = 0x5678;
  device_.deliver("two");
  COMSTAT stat{};
  ASSERT_NO_FATAL_FAILURE(await_input(stat));
  EXPECT_EQ(stat.cbInQue, 3u);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
  EXPECT_EQ(o.Internal, 0x1234u);
  EXPECT_EQ(o.InternalHigh, 0x5678u);
}

// A wait for a request's result returns only once the request's event is set, however its start
// falls against the request's end on the reactor's thread, which sets the event after it has let
// go of the engine's lock. A lost wake ends this by the fixture's watchdog.
TEST_F(ScriptedTest, AWaitForTheResultIsWokenAndFindsTheEventSet) {
  ASSERT_TRUE(set_timeouts(port_, 0, 0, 0));
  Event event;
  for (int i = 0; i < 2000; ++i) {
    OVERLAPPED o = overlapped_for(event);
    const char sent = static_cast<char>('a' + i % 26);
    char byte = 0;
    DWORD got = 0;
    ASSERT_FALSE(ReadFile(port_, &byte, 1, &got, &o)) << i;
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING)) << i;
    device_.deliver(std::string(1, sent));
    // The wait starts a little later each time, so that some fall in the moment the request ends.
    const auto start = std::chrono::steady_clock::now() + std::chrono::microseconds(i % 50);
    while (std::chrono::steady_clock::now() < start) {
    }
    ASSERT_TRUE(GetOverlappedResult(port_, &o, &got, TRUE)) << i << ": " << GetLastError();
    ASSERT_TRUE(event.signalled()) << "request " << i << ": its result came before its event";
    ASSERT_EQ(got, 1u) << i;
    ASSERT_EQ(byte, sent) << i;
  }
}

// A worker that gives up closes its events and may free its OVERLAPPED and buffers while a
// request is still pending; from then on the request must not write into any of them.
TEST_F(ScriptedTest, ARequestWhoseEventWasClosedNeverWritesAgain) {
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
  ASSERT_TRUE(set_timeouts(port_, 20, 0, 0));
  HANDLE read_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE wait_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED read_o{}, wait_o{};
  read_o.hEvent = read_event;
  wait_o.hEvent = wait_event;
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  DWORD got = 0, word = 0xAAAA;
  ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &read_o));
  ASSERT_FALSE(WaitCommEvent(port_, &word, &wait_o));
  ASSERT_TRUE(CloseHandle(read_event));
  ASSERT_TRUE(CloseHandle(wait_event));
  device_.deliver("late");
  // The bytes stay in the input buffer instead of going to the abandoned read.
  COMSTAT stat{};
  ASSERT_NO_FATAL_FAILURE(await_input(stat));
  EXPECT_EQ(stat.cbInQue, 4u);
  ASSERT_TRUE(CloseHandle(port_));  // ends the abandoned wait, too
  port_ = INVALID_HANDLE_VALUE;
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
  EXPECT_EQ(read_o.Internal, STATUS_PENDING);
  EXPECT_EQ(wait_o.Internal, STATUS_PENDING);
  EXPECT_EQ(word, 0xAAAAu);
}

TEST_F(ScriptedTest, EventCharacterAndModemEvents) {
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port_, &dcb));
  dcb.EvtChar = '\n';
  ASSERT_TRUE(SetCommState(port_, &dcb));
  ASSERT_TRUE(SetCommMask(port_, EV_RXFLAG | EV_CTS | EV_RING));
  Event event;
  OVERLAPPED o = overlapped_for(event);
  DWORD word = 0, unused = 0;
  ASSERT_FALSE(WaitCommEvent(port_, &word, &o));
  device_.deliver("no flag here");
  EXPECT_FALSE(event.signalled(100));
  device_.deliver("line\n");
  ASSERT_TRUE(GetOverlappedResult(port_, &o, &unused, TRUE));
  EXPECT_EQ(word, static_cast<DWORD>(EV_RXFLAG));
  ASSERT_FALSE(WaitCommEvent(port_, &word, &o));
  device_.raise_events(EV_RING | EV_DSR);  // EV_DSR is not in the mask
  ASSERT_TRUE(GetOverlappedResult(port_, &o, &unused, TRUE));
  EXPECT_EQ(word, static_cast<DWORD>(EV_RING));
}

TEST_F(ScriptedTest, SynchronousWaitCommEvent) {
  ASSERT_TRUE(CloseHandle(port_));
  port_ = open_port("COM3", 0);
  ASSERT_NE(port_, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetCommMask(port_, EV_BREAK));
  device_.raise_line_error(CE_BREAK, 50ms);
  DWORD word = 0;
  ASSERT_TRUE(WaitCommEvent(port_, &word, nullptr));
  EXPECT_EQ(word, static_cast<DWORD>(EV_BREAK));
  DWORD errors = 0;
  ASSERT_TRUE(ClearCommError(port_, &errors, nullptr));
  EXPECT_EQ(errors, static_cast<DWORD>(CE_BREAK));
}

TEST_F(ScriptedTest, InputBeyondTheQueueSizeIsLostAndReported) {
  ASSERT_TRUE(SetupComm(port_, 64, 64));
  device_.deliver(std::string(100, 'z'));
  COMSTAT stat{};
  DWORD errors = 0;
  ASSERT_NO_FATAL_FAILURE(await_input(stat, &errors));
  if (errors == 0) {
    ASSERT_TRUE(ClearCommError(port_, &errors, &stat));
  }
  EXPECT_EQ(stat.cbInQue, 64u);
  EXPECT_EQ(errors, static_cast<DWORD>(CE_RXOVER));
}

}  // namespace
