// What a real pseudo-terminal pair shows of the port: settings through termios, the read
// time-out rules on real bytes, purges, exclusive use against another process, a fresh port's
// empty buffers, and the far end going away in the middle of a read.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "common/wait_until.h"
#include "serial_support.h"

namespace {

using namespace quorvant::test;

class PtyTest : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    map_.link("COM2", pty_.slave_path());
  }
  void TearDown() override {
    if (port_ != INVALID_HANDLE_VALUE)
      CloseHandle(port_);
    SerialTest::TearDown();
  }
  void open() {
    port_ = open_port("COM2");
    ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
  }
  // Reads with the given time-outs until the read ends; returns what it got.
  std::string read_once(DWORD size = 64) {
    Event event;
    OVERLAPPED o = overlapped_for(event);
    std::string buffer(size, '\0');
    DWORD got = 0;
    if (!ReadFile(port_, buffer.data(), size, &got, &o)) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
      EXPECT_TRUE(GetOverlappedResult(port_, &o, &got, TRUE)) << GetLastError();
    }
    buffer.resize(got);
    return buffer;
  }

  // What the port's input buffer holds once `expected` bytes have come in, or after 2 s.
  DWORD bytes_in_input_buffer(DWORD expected) {
    COMSTAT stat{};
    bool failed = false;
    // The caller checks the count returned, so the wait's own result adds nothing.
    (void)wait_until(
        [&] {
          failed = !ClearCommError(port_, nullptr, &stat);
          return failed || stat.cbInQue >= expected;
        },
        2s);
    if (failed) {
      ADD_FAILURE() << "ClearCommError: " << GetLastError();
      return 0;
    }
    return stat.cbInQue;
  }

  PtyPair pty_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

TEST_F(PtyTest, ComNameWithoutADeviceIsNotFound) {
  EXPECT_EQ(open_port("COM5"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(open_port("/nonexistent/device"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(PtyTest, FileTypesTellTerminalFromFileAndPipe) {
  open();
  EXPECT_EQ(GetFileType(port_), static_cast<DWORD>(FILE_TYPE_CHAR));
  const std::string file = map_.folder() + "/plain.txt";
  HANDLE h = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_DISK));
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "line\r\n", 6, &n, nullptr));
  EXPECT_EQ(n, 6u);
  EXPECT_TRUE(CloseHandle(h));
  h = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buffer[16] = {};
  EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "line\r\n");
  EXPECT_TRUE(CloseHandle(h));
  const std::string fifo = map_.folder() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  h = CreateFileA(fifo.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                  nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_PIPE));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

struct SpeedRow {
  DWORD baud;
  BYTE stop_bits;
  bool cstopb;
};

class SettingsThroughTermios : public PtyTest, public ::testing::WithParamInterface<SpeedRow> {};

// On a pseudo-terminal the kernel keeps speed and stop bits (visible from the master side too)
// and forces 8 data bits without parity; the handle still reports what was set, as Windows does.
TEST_P(SettingsThroughTermios, RoundTrip) {
  const SpeedRow row = GetParam();
  open();
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port_, &dcb));
  dcb.BaudRate = row.baud;
  dcb.StopBits = row.stop_bits;
  dcb.ByteSize = 7;
  dcb.Parity = EVENPARITY;
  dcb.fOutX = 1;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  ASSERT_TRUE(SetCommState(port_, &dcb)) << GetLastError();
  const termios t = pty_.attributes();
  EXPECT_EQ((t.c_cflag & CSTOPB) != 0, row.cstopb);
  EXPECT_NE(t.c_iflag & IXON, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);  // raw
  EXPECT_NE(t.c_cflag & CLOCAL, 0u);
  // Nothing arrives in error on a pseudo-terminal: its input is not marked, and so takes the
  // line discipline's fast path.
  EXPECT_EQ(t.c_iflag & (INPCK | PARMRK), 0u);
  DCB back{};
  ASSERT_TRUE(GetCommState(port_, &back));
  EXPECT_EQ(back.BaudRate, row.baud);
  EXPECT_EQ(back.StopBits, row.stop_bits);
  EXPECT_EQ(back.ByteSize, 7);
  EXPECT_EQ(back.Parity, EVENPARITY);
  EXPECT_EQ(back.fOutX, 1u);
  // Applying what was read changes nothing.
  ASSERT_TRUE(SetCommState(port_, &back)) << GetLastError();
  DCB again{};
  ASSERT_TRUE(GetCommState(port_, &again));
  EXPECT_EQ(std::memcmp(&again, &back, sizeof(DCB)), 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, SettingsThroughTermios,
                         ::testing::Values(SpeedRow{CBR_2400, ONESTOPBIT, false},
                                           SpeedRow{CBR_9600, TWOSTOPBITS, true},
                                           SpeedRow{CBR_115200, ONESTOPBIT, false},
                                           SpeedRow{250000, TWOSTOPBITS, true},  // no Bxxx
                                           SpeedRow{31250, ONESTOPBIT, false}));

TEST_F(PtyTest, ChangesBehindTheHandlesBackAreReported) {
  open();
  termios t = pty_.attributes();
  cfsetospeed(&t, B4800);
  cfsetispeed(&t, B4800);
  t.c_cflag |= CSTOPB;
  ASSERT_EQ(::tcsetattr(pty_.master(), TCSANOW, &t), 0);
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port_, &dcb));
  EXPECT_EQ(dcb.BaudRate, CBR_4800);
  EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
}

// A DCB the device refuses at any step changes nothing on the line: what was set before the
// refusal is put back. The debug output names the call that refused.
struct RefusedDcb {
  const char* name;
  const char* call;  // as win32ext::fail_next names a system call
  int error_number;
  DWORD baud;  // 250000 has no Bxxx constant and takes termios2's integer speed
  DWORD win32;
};

void PrintTo(const RefusedDcb& row, std::ostream* out) {
  *out << row.name;
}

class RefusedSettings : public PtyTest, public ::testing::WithParamInterface<RefusedDcb> {};

TEST_P(RefusedSettings, ChangeNothingAndNameTheCall) {
  const RefusedDcb& row = GetParam();
  open();
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port_, &dcb));
  // Speed and stop bits show through a pseudo-terminal; each refused DCB changes both.
  const auto line = [this] { return pty_.attributes().c_cflag & (CBAUD | CSTOPB); };
  const tcflag_t before = line();
  dcb.BaudRate = row.baud;
  dcb.StopBits = dcb.StopBits == ONESTOPBIT ? TWOSTOPBITS : ONESTOPBIT;
  win32ext::clear_debug_output();
  win32ext::fail_next(row.call, win32ext::Errno{row.error_number});
  EXPECT_FALSE(SetCommState(port_, &dcb));
  EXPECT_EQ(GetLastError(), row.win32);
  EXPECT_EQ(line(), before) << "the refused settings were left on the line";
  EXPECT_EQ(win32ext::debug_output(), "SetCommState: " + pty_.slave_path() + ": " + row.call +
                                          ": " + std::strerror(row.error_number) + "\n");
  // The same DCB, not refused, does change the line.
  EXPECT_TRUE(SetCommState(port_, &dcb)) << GetLastError();
  EXPECT_NE(line(), before);
}

INSTANTIATE_TEST_SUITE_P(Steps, RefusedSettings,
                         ::testing::Values(RefusedDcb{"Termios", "ioctl(TCSETS)", EINVAL, CBR_19200,
                                                      ERROR_INVALID_PARAMETER},
                                           RefusedDcb{"IntegerSpeed", "ioctl(TCSETS2)", EINVAL,
                                                      250000, ERROR_INVALID_PARAMETER},
                                           RefusedDcb{"Dtr", "ioctl(TIOCMBIS)", EIO, CBR_19200,
                                                      ERROR_DEVICE_NOT_CONNECTED}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(PtyTest, FreshPortStartsEmpty) {
  ASSERT_TRUE(pty_.send("stale bytes"));
  open();
  ASSERT_TRUE(set_timeouts(port_, MAXDWORD, 0, 0));
  EXPECT_EQ(read_once(), "");
  ASSERT_TRUE(pty_.send("fresh"));
  ASSERT_TRUE(set_timeouts(port_, 100, 0, 0));
  EXPECT_EQ(read_once(), "fresh");
}

TEST_F(PtyTest, WritesReachTheFarEndByteExact) {
  open();
  std::string all;
  for (int i = 0; i < 256; ++i)
    all.push_back(static_cast<char>(i));
  Event event;
  OVERLAPPED o = overlapped_for(event);
  DWORD written = 0;
  if (!WriteFile(port_, all.data(), static_cast<DWORD>(all.size()), &written, &o)) {
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(GetOverlappedResult(port_, &o, &written, TRUE));
  }
  EXPECT_EQ(written, all.size());
  EXPECT_EQ(pty_.read(all.size()), all);
}

TEST_F(PtyTest, ReadsGetEveryByteValueBack) {
  // \377 and NUL are what the kernel's error marking uses; they must come through unharmed.
  open();
  ASSERT_TRUE(set_timeouts(port_, 100, 0, 0));
  std::string all;
  for (int i = 0; i < 256; ++i)
    all.push_back(static_cast<char>(i));
  all += std::string("\xff\xff\x00\xff", 4);
  ASSERT_TRUE(pty_.send(all));
  EXPECT_EQ(read_once(1024), all);
}

TEST_F(PtyTest, IntervalTimeOutJoinsCloseBurstsAndSplitsDistantOnes) {
  open();
  ASSERT_TRUE(set_timeouts(port_, 400, 0, 0));
  std::thread sender([&] {
    EXPECT_TRUE(pty_.send("OK"));
    std::this_thread::sleep_for(20ms);  // far inside the interval
    EXPECT_TRUE(pty_.send("\r\n"));
  });
  EXPECT_EQ(read_once(), "OK\r\n");
  sender.join();
  ASSERT_TRUE(set_timeouts(port_, 30, 0, 0));
  std::thread late([&] {
    EXPECT_TRUE(pty_.send("first"));
    std::this_thread::sleep_for(600ms);  // twenty intervals of quiet
    EXPECT_TRUE(pty_.send("second"));
  });
  EXPECT_EQ(read_once(), "first");
  EXPECT_EQ(read_once(), "second");
  late.join();
}

// A read that goes pending starts a timer the I/O thread has to wait for: when nothing more
// comes, only that timer can end it. The bytes are in the port's input buffer before the read is
// made, so the interval starts in ReadFile itself.
TEST_F(PtyTest, APendingReadEndsAtItsTimeOutWithNothingMoreArriving) {
  open();
  ASSERT_TRUE(set_timeouts(port_, 0, 0, 200));
  EXPECT_EQ(read_once(), "");

  ASSERT_TRUE(set_timeouts(port_, 50, 0, 0));
  ASSERT_TRUE(pty_.send("first"));
  ASSERT_EQ(bytes_in_input_buffer(5), 5u);
  EXPECT_EQ(read_once(), "first");
}

TEST_F(PtyTest, ReadEndsWhenItsBufferIsFull) {
  open();
  ASSERT_TRUE(set_timeouts(port_, 0, 0, 0));
  ASSERT_TRUE(pty_.send("0123456789"));
  EXPECT_EQ(read_once(4), "0123");
  EXPECT_EQ(read_once(6), "456789");
}

// Bytes that come while a read is pending at the head, with the input buffer empty, go into the
// read's own buffer as they are read from the device: the line rules of the DCB and the event
// mask still have their say, and what the read cannot hold waits for the next one.
struct PendingArrival {
  const char* name;
  DWORD size;        // of the pending read
  bool strip_nuls;   // DCB.fNull
  DWORD mask;        // SetCommMask; a WaitCommEvent is pending with it when not 0
  std::string sent;  // by the far end once both are pending
  std::string read;  // what the pending read ends with
  std::string next;  // what a read made afterwards gets
  DWORD event = 0;   // the pending wait's event word
};

void PrintTo(const PendingArrival& row, std::ostream* out) {
  *out << row.name;
}

class ArrivalsIntoAPendingRead : public PtyTest,
                                 public ::testing::WithParamInterface<PendingArrival> {};

TEST_P(ArrivalsIntoAPendingRead, KeepTheirRules) {
  const PendingArrival& row = GetParam();
  open();
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(GetCommState(port_, &dcb));
  dcb.fNull = row.strip_nuls;
  dcb.EvtChar = '\r';
  ASSERT_TRUE(SetCommState(port_, &dcb));
  // A read ends when its buffer is full or 50 ms after the last byte.
  ASSERT_TRUE(set_timeouts(port_, 50, 0, 0));
  ASSERT_TRUE(SetCommMask(port_, row.mask));
  Event waited;
  OVERLAPPED wait_o = overlapped_for(waited);
  DWORD word = 0;
  if (row.mask != 0) {
    ASSERT_FALSE(WaitCommEvent(port_, &word, &wait_o));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  }
  Event done;
  OVERLAPPED o = overlapped_for(done);
  std::string buffer(row.size, '.');
  DWORD got = 0;
  ASSERT_FALSE(ReadFile(port_, buffer.data(), row.size, &got, &o));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(pty_.send(row.sent));
  ASSERT_TRUE(GetOverlappedResult(port_, &o, &got, TRUE)) << GetLastError();
  buffer.resize(got);
  EXPECT_EQ(buffer, row.read);
  if (row.mask != 0) {
    ASSERT_TRUE(waited.signalled(5000)) << "the event wait never ended";
    DWORD unused = 0;
    ASSERT_TRUE(GetOverlappedResult(port_, &wait_o, &unused, FALSE)) << GetLastError();
    EXPECT_EQ(word, row.event);
  }
  EXPECT_EQ(read_once(), row.next);
}

INSTANTIATE_TEST_SUITE_P(
    Direct, ArrivalsIntoAPendingRead,
    ::testing::Values(PendingArrival{"WhatTheReadCannotHoldWaitsForTheNext", 4, false, 0,
                                     "0123456789", "0123", "456789"},
                      PendingArrival{"NulsAreDroppedWhenTheDcbSaysSo", 3, true, 0,
                                     std::string("a\0b\0cd", 6), "abc", "d"},
                      PendingArrival{"TheEventCharacterRaisesItsEvent", 3, false, EV_RXFLAG,
                                     "OK\rmore", "OK\r", "more", EV_RXFLAG},
                      PendingArrival{"ArrivingBytesRaiseEvRxchar", 2, false, EV_RXCHAR, "hello",
                                     "he", "llo", EV_RXCHAR}),
    [](const ::testing::TestParamInfo<PendingArrival>& row) {
      return std::string(row.param.name);
    });

TEST_F(PtyTest, PurgeAbortsTheReadAndEmptiesTheInput) {
  open();
  ASSERT_TRUE(set_timeouts(port_, 0, 0, 0));
  ASSERT_TRUE(pty_.send("abc"));
  EXPECT_EQ(bytes_in_input_buffer(3), 3u);
  COMSTAT stat{};
  ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR));
  ASSERT_TRUE(ClearCommError(port_, nullptr, &stat));
  EXPECT_EQ(stat.cbInQue, 0u);

  Event event;
  OVERLAPPED o = overlapped_for(event);
  char buffer[8];
  DWORD got = 0;
  ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &o));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_TRUE(PurgeComm(port_, PURGE_RXABORT | PURGE_RXCLEAR));
  EXPECT_TRUE(event.signalled());
  EXPECT_FALSE(GetOverlappedResult(port_, &o, &got, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  // After the purge the port goes on working.
  ASSERT_TRUE(pty_.send("next"));
  EXPECT_EQ(read_once(4), "next");
}

TEST_F(PtyTest, SecondOpenIsRefusedHereAndInAnotherProcess) {
  open();
  EXPECT_EQ(open_port("COM2"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE h = open_port("COM2");
    ::_exit(h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other process was not refused";
}

TEST_F(PtyTest, CloseGivesTheTerminalsExclusiveModeBack) {
  const int watcher = ::open(pty_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(watcher, 0);
  open();
  int exclusive = 0;
  ASSERT_EQ(::ioctl(watcher, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  ASSERT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;
  ASSERT_EQ(::ioctl(watcher, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  ::close(watcher);
  open();  // and the next open works
}

TEST_F(PtyTest, FarEndClosingMidReadEndsPendingAndFailsLaterRequests) {
  open();
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR | EV_ERR));
  ASSERT_TRUE(set_timeouts(port_, 250, 0, 0));
  Event read_event, wait_event;
  OVERLAPPED read_o = overlapped_for(read_event);
  OVERLAPPED wait_o = overlapped_for(wait_event);
  char buffer[64];
  DWORD got = 0, word = 0;
  ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &read_o));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_FALSE(WaitCommEvent(port_, &word, &wait_o));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  pty_.close();
  EXPECT_FALSE(GetOverlappedResult(port_, &read_o, &got, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_FALSE(GetOverlappedResult(port_, &wait_o, &got, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  // Later requests fail at once, and the same way.
  EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &read_o));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_FALSE(WriteFile(port_, "x", 1, &got, &read_o));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_FALSE(WaitCommEvent(port_, &word, &wait_o));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;
}

TEST_F(PtyTest, BytesAlreadyReadSurviveTheFarEndClosing) {
  open();
  ASSERT_TRUE(set_timeouts(port_, 5000, 0, 0));
  Event event;
  OVERLAPPED o = overlapped_for(event);
  char buffer[64];
  DWORD got = 0;
  ASSERT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, &o));
  ASSERT_TRUE(pty_.send("BYE"));
  // The port takes the bytes into the pending read at once; a generous pause lets it, since
  // closing the master throws away what the slave has not read yet.
  std::this_thread::sleep_for(300ms);
  pty_.close();
  ASSERT_TRUE(GetOverlappedResult(port_, &o, &got, TRUE)) << GetLastError();
  EXPECT_EQ(std::string(buffer, got), "BYE");
}

// GetOverlappedResult without waiting reads the OVERLAPPED alone, so its owner may take it back
// the moment the status says the read has ended: the port, which may still be about to set the
// request's event, reads nothing of it any more. The OVERLAPPED is given another event at once;
// the read's own event is the one set, every time.
TEST_F(PtyTest, AnEndedReadIsLetGoOfWhenItsStatusSaysSo) {
  open();
  ASSERT_TRUE(set_timeouts(port_, MAXDWORD, MAXDWORD, 2000));  // the first byte ends a read
  Event event;
  Event other;
  for (int round = 0; round < 200 && !HasFailure(); ++round) {
    OVERLAPPED o = overlapped_for(event);
    char byte = 0;
    DWORD got = 0;
    ASSERT_FALSE(ReadFile(port_, &byte, 1, &got, &o));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(pty_.send("x"));
    BOOL ended = FALSE;
    ASSERT_TRUE(wait_until(
        [&] {
          ended = GetOverlappedResult(port_, &o, &got, FALSE);
          return ended || GetLastError() != ERROR_IO_INCOMPLETE;
        },
        2s));
    o.hEvent = other.get();
    ASSERT_TRUE(ended) << GetLastError();
    EXPECT_EQ(got, 1u);
    EXPECT_TRUE(event.signalled(2000)) << "round " << round;
    EXPECT_FALSE(other.signalled()) << "round " << round;
  }
}

TEST_F(PtyTest, EventWaitSeesArrivingBytes) {
  open();
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
  Event event;
  OVERLAPPED o = overlapped_for(event);
  DWORD word = 0;
  ASSERT_FALSE(WaitCommEvent(port_, &word, &o));
  ASSERT_TRUE(pty_.send("R"));
  DWORD unused = 0;
  ASSERT_TRUE(GetOverlappedResult(port_, &o, &unused, TRUE));
  EXPECT_EQ(word, static_cast<DWORD>(EV_RXCHAR));
  // Modem lines: a pseudo-terminal has none; the port says so by never raising their events.
  DWORD modem_events = EV_CTS | EV_DSR | EV_RLSD | EV_RING;
  EXPECT_TRUE(SetCommMask(port_, modem_events));
}

}  // namespace

namespace {

using namespace quorvant::test;

std::size_t entries(const char* folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
    ++n;
  return n;
}

// Open, traffic, pending requests, close (or the far end vanishing), many times over: no
// descriptor and no thread is left behind.
TEST_F(PtyTest, ManyOpenCloseCyclesLeakNothing) {
  const std::size_t fds_before = entries("/proc/self/fd");
  const std::size_t threads_before = entries("/proc/self/task");
  for (int i = 0; i < 100; ++i) {
    PtyPair pair;
    map_.link("COM6", pair.slave_path());
    HANDLE port = open_port("COM6");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_ERR));
    ASSERT_TRUE(set_timeouts(port, 20, 0, 0));
    Event read_event, wait_event;
    OVERLAPPED ro = overlapped_for(read_event);
    OVERLAPPED wo = overlapped_for(wait_event);
    char buffer[64];
    DWORD n = 0, word = 0;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, "AT\r", 3, &written, &ro) ||
                GetOverlappedResult(port, &ro, &written, TRUE));
    ReadFile(port, buffer, sizeof buffer, &n, &ro);
    WaitCommEvent(port, &word, &wo);
    ASSERT_TRUE(pair.send("OK\r\n"));
    if (i % 2 == 1)
      pair.close();  // every other round the far end goes first
    ASSERT_TRUE(CloseHandle(port));
    EXPECT_TRUE(read_event.signalled());
    EXPECT_TRUE(wait_event.signalled());
  }
  EXPECT_EQ(entries("/proc/self/fd"), fds_before);
  EXPECT_EQ(entries("/proc/self/task"), threads_before);
}

}  // namespace
