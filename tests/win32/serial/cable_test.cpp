// A port and its far end on a null-modem cable (quorvant_null_modem, which serial/on_null_modem
// starts for each test program), both driven through Win32 alone: CreateFileA, the line settings,
// the read time-out rules, overlapped requests and their ending (purges, the event mask, CancelIo),
// the queue counts and the far end going away. Built against our layer and under Wine alike;
// where Wine departs from what Windows documents, the check keeps Windows' rule and says so.
//
// COM11 is the port under test, COM12 its far end, COM13 the line on which each test asks for a
// fresh cable first; COM250 leads nowhere. Only on_null_modem's map (our layer) or
// tests/windows/run's prefix (Wine) makes these names safe to open, and it says so in
// QUORVANT_NULL_MODEM_READY.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>

#include "common/wait_until.h"
#include "common/watchdog.h"
#include "support/wine_difference.h"

namespace {

using namespace std::chrono_literals;
using quorvant::test::known_wine_difference;
using quorvant::test::wait_until;
using quorvant::test::Watchdog;

constexpr const char* kNear = "\\\\.\\COM11";
constexpr const char* kFar = "\\\\.\\COM12";
constexpr const char* kControl = "\\\\.\\COM13";
// No device is behind it: under Wine a COM name whose link leads nowhere opens Wine's own
// default device for the name (/dev/ttyS<n-1>) where there is one, so the name is one without.
constexpr const char* kNowhere = "\\\\.\\COM250";

// Generous bounds: reached only when something is broken.
constexpr DWORD kEnds = 3000;      // for a request that is bound to end
constexpr DWORD kStaysOpen = 300;  // how long a request that must not end is watched

// A handle closed with the test.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  void reset() {
    if (valid())
      CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  // Gives the handle up to a caller that closes it itself.
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// One overlapped request: its OVERLAPPED, a manual-reset event, a buffer and an event word.
// Requests live as long as the program (CableTest::request): a request that a check leaves
// pending, as Wine does where it departs, may still be written to after its handle is closed
// (Wine's event wait looks at the line again a moment later), and its event handle, never
// closed, is never given to another request.
class Request {
 public:
  Request() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) { o_.hEvent = event_.get(); }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  OVERLAPPED* overlapped() { return &o_; }
  HANDLE event() const { return event_.get(); }
  char* buffer() { return buffer_; }
  DWORD* word() { return &word_; }
  DWORD event_word() const { return word_; }
  bool ended(DWORD wait_ms) const { return WaitForSingleObject(event_.get(), wait_ms) == 0; }

  static constexpr DWORD kBufferSize = 512;

 private:
  Handle event_;
  OVERLAPPED o_{};
  char buffer_[kBufferSize] = {};
  DWORD word_ = 0xdead;
};

HANDLE open_port(const char* name, DWORD flags = FILE_FLAG_OVERLAPPED) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

bool set_timeouts(HANDLE port, DWORD interval, DWORD multiplier, DWORD constant) {
  COMMTIMEOUTS t{interval, multiplier, constant, 0, 0};
  return SetCommTimeouts(port, &t) != FALSE;
}

// 9600 8N1, no flow control, binary: what both ends of the cable use unless a test says else.
bool plain_line(HANDLE port) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(port, &dcb))
    return false;
  dcb.BaudRate = CBR_9600;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  return SetCommState(port, &dcb) != FALSE;
}

DWORD last_error() {
  return GetLastError();
}

class CableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* ready = std::getenv("QUORVANT_NULL_MODEM_READY");
    ASSERT_TRUE(ready != nullptr && std::string(ready) == "1")
        << "run under serial/on_null_modem: without its map COM11..COM13 may be anything";
    ASSERT_NO_FATAL_FAILURE(fresh_cable());
    near_ = Handle(open_port(kNear));
    ASSERT_TRUE(near_.valid()) << "near end: " << last_error();
    far_ = Handle(open_port(kFar));
    ASSERT_TRUE(far_.valid()) << "far end: " << last_error();
    ASSERT_TRUE(plain_line(near_.get())) << last_error();
    ASSERT_TRUE(plain_line(far_.get())) << last_error();
  }
  // The port under test first: the far end's last close drops the cable.
  void TearDown() override {
    near_.reset();
    far_.reset();
  }

  static Request& request() {
    static std::deque<Request> requests;  // never shrinks: a deque keeps every element in place
    return requests.emplace_back();
  }

  // Asks quorvant_null_modem for a new cable behind COM11 and COM12, on a line of its own opened
  // without overlapped I/O: a write, then a read that ends with the 7 bytes of the answer or
  // after the constant.
  static void fresh_cable() {
    Handle control(open_port(kControl, 0));
    ASSERT_TRUE(control.valid()) << "control line: " << last_error();
    ASSERT_TRUE(set_timeouts(control.get(), 0, 0, kEnds)) << last_error();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(control.get(), "cable\r", 6, &written, nullptr)) << last_error();
    ASSERT_EQ(written, 6u);
    char answer[7] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(control.get(), answer, sizeof answer, &got, nullptr)) << last_error();
    ASSERT_EQ(std::string(answer, got), "ready\r\n");
  }

  // Writes all of `bytes` on `port`, waiting for the write to end.
  void send(HANDLE port, const std::string& bytes) {
    Request& write = request();
    DWORD written = 0;
    if (!WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   write.overlapped())) {
      ASSERT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_PENDING));
      ASSERT_TRUE(write.ended(kEnds)) << "the write never ended";
      ASSERT_TRUE(GetOverlappedResult(port, write.overlapped(), &written, FALSE)) << last_error();
    }
    ASSERT_EQ(written, bytes.size());
  }

  // One read of at most `size` bytes with the port's time-outs, waited for to its end. A read
  // that has not ended by the bound fails the check and is taken back, so that it takes none of
  // the bytes meant for the next one.
  static std::string receive(HANDLE port, DWORD size = 64) {
    Request& read = request();
    DWORD got = 0;
    if (!ReadFile(port, read.buffer(), size, &got, read.overlapped())) {
      EXPECT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_PENDING));
      if (!read.ended(kEnds)) {
        ADD_FAILURE() << "the read did not end";
        take_back(port, read);
        return {};
      }
      EXPECT_TRUE(GetOverlappedResult(port, read.overlapped(), &got, FALSE)) << last_error();
    }
    return std::string(read.buffer(), got);
  }

  // Whether a request was made and has not ended.
  static bool pending(HANDLE port, Request& made) {
    DWORD got = 0;
    return !GetOverlappedResult(port, made.overlapped(), &got, FALSE) &&
           last_error() == ERROR_IO_INCOMPLETE;
  }

  // Ends a read or write still pending: CancelIo ends every request this thread made on the port.
  static void take_back(HANDLE port, Request& made) {
    if (pending(port, made)) {
      EXPECT_TRUE(CancelIo(port)) << last_error();
      EXPECT_TRUE(made.ended(kEnds)) << "CancelIo left the request pending";
    }
  }

  // Ends an event wait made and not yet signalled: a new mask ends it.
  static void end_wait(HANDLE port, Request& made) {
    if (!made.ended(0)) {
      EXPECT_TRUE(SetCommMask(port, 0)) << last_error();
      EXPECT_TRUE(made.ended(kEnds)) << "SetCommMask left the wait pending";
    }
  }

  // A request made on a port whose line has gone fails: at once, or by ending with an error.
  static void expect_failed(HANDLE port, Request& made, BOOL started, const char* what) {
    if (started) {
      ADD_FAILURE() << what << " succeeded on a line that has gone";
      return;
    }
    if (last_error() != ERROR_IO_PENDING)
      return;
    if (!made.ended(kEnds)) {
      ADD_FAILURE() << what << " is still pending on a line that has gone";
      return;
    }
    DWORD got = 0;
    EXPECT_FALSE(GetOverlappedResult(port, made.overlapped(), &got, FALSE))
        << what << " succeeded on a line that has gone, with " << got << " bytes";
  }

  // The input queue's count once it holds `count` bytes (or after the bound).
  static DWORD queued_when(HANDLE port, DWORD count) {
    COMSTAT stat{};
    DWORD errors = 0;
    // The caller checks the count returned; the wait's own answer adds nothing.
    (void)wait_until([&] { return !ClearCommError(port, &errors, &stat) || stat.cbInQue >= count; },
                     5s);
    return stat.cbInQue;
  }

  Watchdog watchdog_{std::chrono::seconds(60)};
  Handle near_;
  Handle far_;
};

// ---- Opening ------------------------------------------------------------------------------

TEST_F(CableTest, APortIsACharacterDeviceAndANameThatLeadsNowhereIsNotFound) {
  EXPECT_EQ(GetFileType(near_.get()), static_cast<DWORD>(FILE_TYPE_CHAR));
  EXPECT_EQ(open_port(kNowhere), INVALID_HANDLE_VALUE);
  EXPECT_EQ(last_error(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(CableTest, APortIsOpenedForExclusiveAccess) {
  Handle second(open_port(kNear));
  const DWORD error = last_error();
  known_wine_difference(
      "CreateFile on a communications resource: \"The fdwShareMode parameter must be zero, "
      "opening the resource for exclusive access.\" (Communications Resource Handles)",
      [&] {
        EXPECT_FALSE(second.valid()) << "a second open of the port succeeded";
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
      });
  second.reset();
  // The port is still there, and once closed it can be opened again.
  near_.reset();
  near_ = Handle(open_port(kNear));
  EXPECT_TRUE(near_.valid()) << last_error();
}

// ---- Line settings ------------------------------------------------------------------------

struct LineRow {
  DWORD baud;
  BYTE stop_bits;
};

class LineSettings : public CableTest, public ::testing::WithParamInterface<LineRow> {};

// Speed and stop bits are what a pseudo-terminal keeps (it forces 8 data bits and no parity), so
// those are what both implementations can show; the rest of the DCB must come back as set.
TEST_P(LineSettings, ComeBackAsSet) {
  const LineRow row = GetParam();
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(GetCommState(near_.get(), &dcb)) << last_error();
  dcb.BaudRate = row.baud;
  dcb.StopBits = row.stop_bits;
  dcb.fOutX = TRUE;
  dcb.fInX = TRUE;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fOutxCtsFlow = TRUE;
  ASSERT_TRUE(SetCommState(near_.get(), &dcb)) << last_error();
  DCB back{};
  back.DCBlength = sizeof back;
  ASSERT_TRUE(GetCommState(near_.get(), &back)) << last_error();
  EXPECT_EQ(back.BaudRate, row.baud);
  EXPECT_EQ(back.StopBits, row.stop_bits);
  EXPECT_EQ(back.ByteSize, 8);
  EXPECT_EQ(back.Parity, NOPARITY);
  EXPECT_EQ(back.fOutX, 1u);
  EXPECT_EQ(back.fInX, 1u);
  EXPECT_EQ(back.XonChar, 0x11);
  EXPECT_EQ(back.XoffChar, 0x13);
  EXPECT_EQ(back.fOutxCtsFlow, 1u);
  known_wine_difference(
      "SetCommState: \"The SetCommState function uses a DCB structure to specify the desired "
      "configuration. The GetCommState function returns the current configuration.\" (DCB, "
      "fRtsControl: RTS_CONTROL_HANDSHAKE \"Enables RTS handshaking.\")",
      [&] { EXPECT_EQ(back.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE)); });
}

INSTANTIATE_TEST_SUITE_P(Rates, LineSettings,
                         ::testing::Values(LineRow{CBR_2400, ONESTOPBIT},
                                           LineRow{CBR_19200, TWOSTOPBITS},
                                           LineRow{CBR_115200, ONESTOPBIT}));

TEST_F(CableTest, ADcbWithTheSameXonAndXoffCharacterIsRefused) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(GetCommState(near_.get(), &dcb)) << last_error();
  const DWORD baud = dcb.BaudRate;
  dcb.BaudRate = CBR_4800;
  dcb.fOutX = TRUE;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x11;
  const BOOL set = SetCommState(near_.get(), &dcb);
  DCB back{};
  back.DCBlength = sizeof back;
  ASSERT_TRUE(GetCommState(near_.get(), &back)) << last_error();
  known_wine_difference(
      "SetCommState: \"The SetCommState function fails if the XonChar member of the DCB "
      "structure is equal to the XoffChar member.\"",
      [&] {
        EXPECT_FALSE(set) << "the DCB was taken";
        EXPECT_EQ(back.BaudRate, baud) << "the refused DCB changed the line";
      });
}

TEST_F(CableTest, TimeOutsComeBackAsSet) {
  COMMTIMEOUTS set{MAXDWORD, 7, 300, 11, 1200};
  ASSERT_TRUE(SetCommTimeouts(near_.get(), &set)) << last_error();
  COMMTIMEOUTS back{};
  ASSERT_TRUE(GetCommTimeouts(near_.get(), &back)) << last_error();
  EXPECT_EQ(back.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(back.ReadTotalTimeoutMultiplier, 7u);
  EXPECT_EQ(back.ReadTotalTimeoutConstant, 300u);
  EXPECT_EQ(back.WriteTotalTimeoutMultiplier, 11u);
  EXPECT_EQ(back.WriteTotalTimeoutConstant, 1200u);
}

// ---- Bytes both ways ----------------------------------------------------------------------

TEST_F(CableTest, EveryByteValueCrossesTheCableBothWays) {
  std::string all;
  for (int i = 0; i < 256; ++i)
    all.push_back(static_cast<char>(i));
  all += std::string("\r\n\xff\x00\x11\x13", 6);
  ASSERT_TRUE(set_timeouts(near_.get(), 0, 0, kEnds));
  ASSERT_TRUE(set_timeouts(far_.get(), 0, 0, kEnds));
  ASSERT_NO_FATAL_FAILURE(send(far_.get(), all));
  EXPECT_EQ(receive(near_.get(), static_cast<DWORD>(all.size())), all);
  ASSERT_NO_FATAL_FAILURE(send(near_.get(), all));
  EXPECT_EQ(receive(far_.get(), static_cast<DWORD>(all.size())), all);
}

// ---- The read time-out rules --------------------------------------------------------------

constexpr const char* kTimeOutIsNoError =
    "Time-Outs (communications resources): \"It is not treated as an error when a time-out "
    "occurs during a read or write operation (that is, the read or write function's return value "
    "indicates success).\"";

// With nothing arriving, a read ends when its total time-out (multiplier times the bytes asked
// for, plus the constant) is up, with TRUE and no bytes; not before. The lower bound is what the
// rule promises; the upper one is generous.
struct TotalRow {
  const char* name;
  DWORD multiplier;
  DWORD constant;
  DWORD size;
};

class TotalTimeOut : public CableTest, public ::testing::WithParamInterface<TotalRow> {};

TEST_P(TotalTimeOut, EndsAReadWithNothingAtItsTime) {
  const TotalRow& row = GetParam();
  const DWORD total = row.multiplier * row.size + row.constant;
  ASSERT_TRUE(set_timeouts(near_.get(), 0, row.multiplier, row.constant));
  const DWORD start = GetTickCount();
  Request& request = this->request();
  DWORD got = 1;
  ASSERT_FALSE(ReadFile(near_.get(), request.buffer(), row.size, &got, request.overlapped()));
  ASSERT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(request.ended(total + kEnds)) << "the read outlived its total time-out";
  const DWORD took = GetTickCount() - start;
  const BOOL result = GetOverlappedResult(near_.get(), request.overlapped(), &got, FALSE);
  const DWORD error = last_error();
  EXPECT_EQ(got, 0u);
  known_wine_difference(kTimeOutIsNoError, [&] { EXPECT_TRUE(result) << "failed with " << error; });
  // GetTickCount steps by up to 16 ms on Windows.
  EXPECT_GE(took + 20, total) << "the read ended before its total time-out";
}

INSTANTIATE_TEST_SUITE_P(Rules, TotalTimeOut,
                         ::testing::Values(TotalRow{"Constant", 0, 300, 16},
                                           TotalRow{"Multiplier", 60, 0, 5},
                                           TotalRow{"MultiplierAndConstant", 50, 150, 4}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CableTest, TheIntervalEndsAReadOnceBytesStopComing) {
  // No total time-out: nothing ends the read before its first byte.
  ASSERT_TRUE(set_timeouts(near_.get(), 100, 0, 0));
  Request& request = this->request();
  char* const buffer = request.buffer();
  const DWORD size = 64;
  DWORD got = 0;
  ASSERT_FALSE(ReadFile(near_.get(), buffer, size, &got, request.overlapped()));
  ASSERT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_FALSE(request.ended(kStaysOpen)) << "the interval ran before any byte came";
  ASSERT_NO_FATAL_FAILURE(send(far_.get(), "abc"));
  ASSERT_TRUE(request.ended(kEnds)) << "the interval never ended the read";
  ASSERT_TRUE(GetOverlappedResult(near_.get(), request.overlapped(), &got, FALSE)) << last_error();
  EXPECT_EQ(std::string(buffer, got), "abc");
}

TEST_F(CableTest, WithoutTimeOutsAReadEndsWhenItsBufferIsFull) {
  ASSERT_TRUE(set_timeouts(near_.get(), 0, 0, 0));
  ASSERT_NO_FATAL_FAILURE(send(far_.get(), "0123456789"));
  EXPECT_EQ(receive(near_.get(), 4), "0123");
  EXPECT_EQ(receive(near_.get(), 6), "456789");
  Request& request = this->request();
  char* const buffer = request.buffer();
  const DWORD size = 4;
  DWORD got = 0;
  ASSERT_FALSE(ReadFile(near_.get(), buffer, size, &got, request.overlapped()));
  ASSERT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_FALSE(request.ended(kStaysOpen)) << "a read without time-outs ended empty";
  ASSERT_TRUE(CancelIo(near_.get())) << last_error();
  EXPECT_TRUE(request.ended(kEnds));
}

constexpr const char* kMaxdwordAlone =
    "COMMTIMEOUTS: \"A value of MAXDWORD, combined with zero values for both the "
    "ReadTotalTimeoutConstant and ReadTotalTimeoutMultiplier members, specifies that the read "
    "operation is to return immediately with the bytes that have already been received, even if "
    "no bytes have been received.\"";

// The bytes already received are all those ClearCommError counts as waiting. With a small input
// buffer (SetupComm) a burst overflows it; a port that keeps what its buffer cannot hold in the
// driver, and counts it, must return it too.
TEST_F(CableTest, MaxdwordIntervalAloneReturnsAtOnceWithWhatHasCome) {
  ASSERT_TRUE(set_timeouts(near_.get(), MAXDWORD, 0, 0));
  ASSERT_TRUE(SetupComm(near_.get(), 64, 64)) << last_error();
  std::string burst;
  for (int i = 0; i < 100; ++i)
    burst.push_back(static_cast<char>('0' + i % 64));
  known_wine_difference(kMaxdwordAlone, [&] {
    ASSERT_EQ(receive(near_.get()), "") << "with nothing received";
    ASSERT_NO_FATAL_FAILURE(send(far_.get(), burst));
    ASSERT_EQ(queued_when(near_.get(), 100), 100u);
    EXPECT_EQ(receive(near_.get(), 200), burst) << "counted as received, not all returned";
  });
}

// MAXDWORD interval and multiplier with a constant: bytes already in return at once; otherwise
// the first byte to come ends the read; with none, the constant does.
TEST_F(CableTest, MaxdwordIntervalAndMultiplierWaitForTheFirstByteOnly) {
  ASSERT_TRUE(set_timeouts(near_.get(), MAXDWORD, MAXDWORD, 20000));
  Request& read = request();
  known_wine_difference(
      "COMMTIMEOUTS: with ReadIntervalTimeout and ReadTotalTimeoutMultiplier MAXDWORD and "
      "ReadTotalTimeoutConstant between 0 and MAXDWORD, \"If there are any bytes in the input "
      "buffer, ReadFile returns immediately with the bytes in the buffer. If there are no bytes "
      "in the input buffer, ReadFile waits until a byte arrives and then returns immediately. If "
      "no bytes arrive within the time specified by ReadTotalTimeoutConstant, ReadFile times "
      "out.\"",
      [&] {
        ASSERT_NO_FATAL_FAILURE(send(far_.get(), "in"));
        ASSERT_EQ(queued_when(near_.get(), 2), 2u);
        ASSERT_EQ(receive(near_.get()), "in") << "with bytes in the buffer";

        DWORD got = 0;
        ASSERT_FALSE(ReadFile(near_.get(), read.buffer(), 64, &got, read.overlapped()));
        ASSERT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_PENDING));
        ASSERT_FALSE(read.ended(kStaysOpen)) << "the read ended before its first byte";
        ASSERT_NO_FATAL_FAILURE(send(far_.get(), "x"));
        // Far inside the 20 s constant.
        ASSERT_TRUE(read.ended(kEnds)) << "the first byte did not end the read";
        ASSERT_TRUE(GetOverlappedResult(near_.get(), read.overlapped(), &got, FALSE))
            << last_error();
        ASSERT_EQ(std::string(read.buffer(), got), "x");

        ASSERT_TRUE(set_timeouts(near_.get(), MAXDWORD, MAXDWORD, 200));
        ASSERT_EQ(receive(near_.get()), "") << "with nothing arriving";
      });
  take_back(near_.get(), read);
}

// ---- Overlapped requests ------------------------------------------------------------------

// The event is reset when a request starts and set when it ends; until then its result is
// ERROR_IO_INCOMPLETE.
TEST_F(CableTest, APendingReadResetsItsEventAndIsIncompleteUntilItEnds) {
  ASSERT_TRUE(set_timeouts(near_.get(), 0, 0, 0));
  Request& request = this->request();
  ASSERT_TRUE(SetEvent(request.event()));
  char* const buffer = request.buffer();
  const DWORD size = 3;
  DWORD got = 0;
  ASSERT_FALSE(ReadFile(near_.get(), buffer, size, &got, request.overlapped()));
  ASSERT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_FALSE(request.ended(0)) << "ReadFile left the event set";
  EXPECT_FALSE(GetOverlappedResult(near_.get(), request.overlapped(), &got, FALSE));
  EXPECT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  ASSERT_NO_FATAL_FAILURE(send(far_.get(), "end"));
  ASSERT_TRUE(request.ended(kEnds));
  ASSERT_TRUE(GetOverlappedResult(near_.get(), request.overlapped(), &got, FALSE)) << last_error();
  EXPECT_EQ(std::string(buffer, got), "end");
}

// Both answers are Windows': a request that can be met at once may end in the call (TRUE) or
// report ERROR_IO_PENDING and end a moment later ("ReadFile may return before the read
// operation is complete"); either way its result is the bytes that were there.
TEST_F(CableTest, AReadThatCanBeMetAtOnceGivesTheBytesThere) {
  ASSERT_TRUE(set_timeouts(near_.get(), 0, 0, 0));
  ASSERT_NO_FATAL_FAILURE(send(far_.get(), "now"));
  ASSERT_EQ(queued_when(near_.get(), 3), 3u);
  Request& request = this->request();
  char* const buffer = request.buffer();
  const DWORD size = 3;
  DWORD got = 0;
  if (!ReadFile(near_.get(), buffer, size, &got, request.overlapped())) {
    ASSERT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(GetOverlappedResult(near_.get(), request.overlapped(), &got, TRUE)) << last_error();
  }
  EXPECT_EQ(std::string(buffer, got), "now");
  EXPECT_TRUE(request.ended(0));
}

TEST_F(CableTest, PurgeAbortsAPendingReadWithOperationAborted) {
  ASSERT_TRUE(set_timeouts(near_.get(), 0, 0, 0));
  Request& request = this->request();
  char* const buffer = request.buffer();
  const DWORD size = 8;
  DWORD got = 0;
  ASSERT_FALSE(ReadFile(near_.get(), buffer, size, &got, request.overlapped()));
  ASSERT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(PurgeComm(near_.get(), PURGE_RXABORT | PURGE_RXCLEAR)) << last_error();
  known_wine_difference(
      "PurgeComm, PURGE_RXABORT: \"Terminates all outstanding overlapped read operations and "
      "returns immediately, even if the read operations have not been completed.\"",
      [&] {
        ASSERT_TRUE(request.ended(kEnds)) << "the purged read is still pending";
        EXPECT_FALSE(GetOverlappedResult(near_.get(), request.overlapped(), &got, FALSE));
        EXPECT_EQ(last_error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
      });
  // Wine leaves that read pending; taken back, it leaves the next read the only one.
  take_back(near_.get(), request);
  // After the purge the port goes on working.
  ASSERT_NO_FATAL_FAILURE(send(far_.get(), "next"));
  EXPECT_EQ(receive(near_.get(), 4), "next");
}

// A far end that reads nothing holds a long write back (the cable copies no faster than its far
// end reads): the write stays pending until PURGE_TXABORT ends it.
TEST_F(CableTest, PurgeAbortsAPendingWriteWithOperationAborted) {
  const std::string lot(1 << 20, 'w');
  Request& write = request();
  DWORD written = 0;
  ASSERT_FALSE(WriteFile(near_.get(), lot.data(), static_cast<DWORD>(lot.size()), &written,
                         write.overlapped()))
      << "a megabyte went at once to a far end that reads nothing";
  ASSERT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_FALSE(write.ended(kStaysOpen)) << "the write ended with nothing reading it";
  ASSERT_TRUE(PurgeComm(near_.get(), PURGE_TXABORT | PURGE_TXCLEAR)) << last_error();
  known_wine_difference(
      "PurgeComm, PURGE_TXABORT: \"Terminates all outstanding overlapped write operations and "
      "returns immediately, even if the write operations have not been completed.\"",
      [&] {
        ASSERT_TRUE(write.ended(kEnds)) << "the purged write is still pending";
        EXPECT_FALSE(GetOverlappedResult(near_.get(), write.overlapped(), &written, FALSE));
        EXPECT_EQ(last_error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
        EXPECT_LT(written, lot.size());
      });
  take_back(near_.get(), write);
}

TEST_F(CableTest, PurgeEmptiesTheInputQueue) {
  ASSERT_NO_FATAL_FAILURE(send(far_.get(), "stale"));
  ASSERT_EQ(queued_when(near_.get(), 5), 5u);
  ASSERT_TRUE(PurgeComm(near_.get(), PURGE_RXCLEAR)) << last_error();
  COMSTAT stat{};
  DWORD errors = 0;
  ASSERT_TRUE(ClearCommError(near_.get(), &errors, &stat)) << last_error();
  EXPECT_EQ(stat.cbInQue, 0u);
  ASSERT_TRUE(set_timeouts(near_.get(), 0, 0, kEnds));
  ASSERT_NO_FATAL_FAILURE(send(far_.get(), "fresh"));
  EXPECT_EQ(receive(near_.get(), 5), "fresh");
}

// CancelIo ends the calling thread's pending requests with ERROR_OPERATION_ABORTED, and "all
// completion notifications for the I/O operations occur normally": the request's event is set.
TEST_F(CableTest, CancelIoEndsAPendingReadAndSetsItsEvent) {
  ASSERT_TRUE(set_timeouts(near_.get(), 0, 0, 0));
  Request& request = this->request();
  char* const buffer = request.buffer();
  const DWORD size = 8;
  DWORD got = 0;
  ASSERT_FALSE(ReadFile(near_.get(), buffer, size, &got, request.overlapped()));
  ASSERT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(CancelIo(near_.get())) << last_error();
  ASSERT_TRUE(request.ended(kEnds)) << "the cancelled read's event was never set";
  EXPECT_FALSE(GetOverlappedResult(near_.get(), request.overlapped(), &got, FALSE));
  EXPECT_EQ(last_error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
}

TEST_F(CableTest, CancelIoEndsAPendingEventWaitAndSetsItsEvent) {
  ASSERT_TRUE(SetCommMask(near_.get(), EV_RXCHAR)) << last_error();
  Request& request = this->request();
  ASSERT_FALSE(WaitCommEvent(near_.get(), request.word(), request.overlapped()));
  ASSERT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(CancelIo(near_.get())) << last_error();
  known_wine_difference(
      "CancelIo: \"All I/O operations that are canceled complete with the error "
      "ERROR_OPERATION_ABORTED, and all completion notifications for the I/O operations occur "
      "normally.\"",
      [&] {
        ASSERT_TRUE(request.ended(2000)) << "the cancelled wait's event was never set";
        DWORD unused = 0;
        EXPECT_FALSE(GetOverlappedResult(near_.get(), request.overlapped(), &unused, FALSE));
        EXPECT_EQ(last_error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
      });
  // Wine's cancelled wait ends only when the mask changes.
  end_wait(near_.get(), request);
}

TEST_F(CableTest, AWaitEndsWithTheEventOfArrivingBytes) {
  ASSERT_TRUE(SetCommMask(near_.get(), EV_RXCHAR)) << last_error();
  DWORD mask = 0;
  ASSERT_TRUE(GetCommMask(near_.get(), &mask)) << last_error();
  EXPECT_EQ(mask, static_cast<DWORD>(EV_RXCHAR));
  Request& request = this->request();
  ASSERT_TRUE(SetEvent(request.event()));
  ASSERT_FALSE(WaitCommEvent(near_.get(), request.word(), request.overlapped()));
  ASSERT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_FALSE(request.ended(0)) << "WaitCommEvent left the event set";
  DWORD unused = 0;
  EXPECT_FALSE(GetOverlappedResult(near_.get(), request.overlapped(), &unused, FALSE));
  EXPECT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  ASSERT_NO_FATAL_FAILURE(send(far_.get(), "R"));
  ASSERT_TRUE(request.ended(kEnds)) << "the wait never saw the byte";
  EXPECT_TRUE(GetOverlappedResult(near_.get(), request.overlapped(), &unused, FALSE))
      << last_error();
  EXPECT_EQ(request.event_word(), static_cast<DWORD>(EV_RXCHAR));
}

TEST_F(CableTest, TheEventCharacterRaisesItsEvent) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(GetCommState(near_.get(), &dcb));
  dcb.EvtChar = '\r';
  ASSERT_TRUE(SetCommState(near_.get(), &dcb)) << last_error();
  DCB back{};
  back.DCBlength = sizeof back;
  ASSERT_TRUE(GetCommState(near_.get(), &back));
  ASSERT_TRUE(SetCommMask(near_.get(), EV_RXFLAG)) << last_error();
  Request& request = this->request();
  ASSERT_FALSE(WaitCommEvent(near_.get(), request.word(), request.overlapped()));
  ASSERT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_NO_FATAL_FAILURE(send(far_.get(), "OK"));
  EXPECT_FALSE(request.ended(kStaysOpen)) << "bytes without the event character ended the wait";
  ASSERT_NO_FATAL_FAILURE(send(far_.get(), "\r"));
  known_wine_difference(
      "WaitCommEvent, EV_RXFLAG: \"The event character was received and placed in the input "
      "buffer. The event character is specified in the device's DCB structure, which is applied "
      "to a serial port by using the SetCommState function.\"",
      [&] {
        EXPECT_EQ(back.EvtChar, '\r') << "GetCommState lost the event character";
        ASSERT_TRUE(request.ended(kEnds)) << "the event character never ended the wait";
        DWORD unused = 0;
        EXPECT_TRUE(GetOverlappedResult(near_.get(), request.overlapped(), &unused, FALSE))
            << last_error();
        EXPECT_EQ(request.event_word(), static_cast<DWORD>(EV_RXFLAG));
      });
  end_wait(near_.get(), request);
}

// "If a process attempts to change the device handle's event mask by using the SetCommMask
// function while an overlapped WaitCommEvent operation is in progress, WaitCommEvent returns
// immediately. The variable pointed to by the lpEvtMask parameter is set to zero."
TEST_F(CableTest, SetCommMaskEndsAPendingWaitWithAnEventWordOfZero) {
  ASSERT_TRUE(SetCommMask(near_.get(), EV_RXCHAR)) << last_error();
  Request& request = this->request();
  ASSERT_FALSE(WaitCommEvent(near_.get(), request.word(), request.overlapped()));
  ASSERT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(SetCommMask(near_.get(), EV_RXCHAR | EV_ERR)) << last_error();
  ASSERT_TRUE(request.ended(kEnds)) << "the wait outlived its mask";
  EXPECT_EQ(request.event_word(), 0u);
  DWORD unused = 0;
  const BOOL result = GetOverlappedResult(near_.get(), request.overlapped(), &unused, FALSE);
  const DWORD error = last_error();
  known_wine_difference(
      "WaitCommEvent: when SetCommMask changes the mask of a pending wait, \"WaitCommEvent "
      "returns immediately. The variable pointed to by the lpEvtMask parameter is set to zero.\" "
      "(it returns, with an event word: the wait succeeds; an error is not what ended it)",
      [&] { EXPECT_TRUE(result) << "the wait failed with " << error; });
}

// ---- Queue counts -------------------------------------------------------------------------

TEST_F(CableTest, ClearCommErrorCountsTheBytesWaitingAndNoErrors) {
  COMSTAT stat{};
  DWORD errors = 0xdead;
  ASSERT_TRUE(ClearCommError(near_.get(), &errors, &stat)) << last_error();
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(stat.cbInQue, 0u);
  EXPECT_EQ(stat.cbOutQue, 0u);
  ASSERT_NO_FATAL_FAILURE(send(far_.get(), "twelve bytes"));
  EXPECT_EQ(queued_when(near_.get(), 12), 12u);
  ASSERT_TRUE(set_timeouts(near_.get(), 0, 0, kEnds));
  EXPECT_EQ(receive(near_.get(), 5), "twelv");
  ASSERT_TRUE(ClearCommError(near_.get(), &errors, &stat)) << last_error();
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(stat.cbInQue, 7u);
}

// ---- The far end going away ---------------------------------------------------------------

// The far end's last close drops the cable, and the port's line hangs up: the pending read ends,
// later requests fail, nothing waits on a line that has gone. Windows documents no error code
// for it (this layer answers ERROR_DEVICE_NOT_CONNECTED, as the serial suite of tests/win32
// checks; Wine ERROR_BROKEN_PIPE for reads and ERROR_NOT_READY for writes), so any failure is
// taken.
TEST_F(CableTest, TheFarEndGoingAwayEndsPendingRequestsAndFailsLaterOnes) {
  ASSERT_TRUE(set_timeouts(near_.get(), 0, 0, 0));
  ASSERT_TRUE(SetCommMask(near_.get(), EV_RXCHAR | EV_ERR)) << last_error();
  Request& read = request();
  Request& wait = request();
  DWORD got = 0;
  ASSERT_FALSE(ReadFile(near_.get(), read.buffer(), 64, &got, read.overlapped()));
  ASSERT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_FALSE(WaitCommEvent(near_.get(), wait.word(), wait.overlapped()));
  ASSERT_EQ(last_error(), static_cast<DWORD>(ERROR_IO_PENDING));
  far_.reset();
  ASSERT_TRUE(read.ended(kEnds)) << "the read outlived the far end";
  EXPECT_FALSE(GetOverlappedResult(near_.get(), read.overlapped(), &got, FALSE))
      << "a read on a line that has gone succeeded, with " << got << " bytes";
  known_wine_difference(
      "WaitCommEvent: \"the system sets the hEvent member of the OVERLAPPED structure to the "
      "not-signaled state before WaitCommEvent returns, and then it sets it to the signaled state "
      "when one of the specified events or an error occurs.\"",
      [&] {
        ASSERT_TRUE(wait.ended(kEnds)) << "the event wait outlived the far end";
        DWORD unused = 0;
        EXPECT_FALSE(GetOverlappedResult(near_.get(), wait.overlapped(), &unused, FALSE))
            << "an event wait on a line that has gone succeeded";
      });
  end_wait(near_.get(), wait);

  Request& later_read = request();
  expect_failed(near_.get(), later_read,
                ReadFile(near_.get(), later_read.buffer(), 64, &got, later_read.overlapped()),
                "a later read");
  Request& later_write = request();
  expect_failed(near_.get(), later_write,
                WriteFile(near_.get(), "x", 1, &got, later_write.overlapped()), "a later write");
  EXPECT_TRUE(CloseHandle(near_.release())) << last_error();
}

}  // namespace
