// The thread's last error belongs to the Win32 call at the surface. A request whose OVERLAPPED
// event its owner has closed makes the layer look that handle up and find nothing, inside a call
// that is about to report something else: success (the caller's last error left as it was) or
// its own code. What the look-up found must not show through.
#include <scripted_device.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "serial_support.h"
#include "common/wait_until.h"

namespace {

using namespace quorvant::test;
using win32ext::ScriptedDevice;

// A value no call of the layer sets, so that finding it afterwards means nothing touched it.
constexpr DWORD kCallersError = 0xC0DE;

// Public, for the rows' arrange and call steps to act on.
class LastErrorTest : public SerialTest {
 public:
  void SetUp() override {
    SerialTest::SetUp();
    ASSERT_TRUE(device_.link_as("COM3"));
    port_ = open_port("COM3");
    ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
    const std::string path = map_.folder() + "/data.txt";
    std::ofstream(path) << "some bytes";
    file_ = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file_, INVALID_HANDLE_VALUE) << GetLastError();
    closed_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(closed_, nullptr);
  }
  void TearDown() override {
    CloseHandle(port_);
    CloseHandle(file_);
    SerialTest::TearDown();
  }
  // The OVERLAPPED's event is closed now: the caller has given the request up.
  void close_event() { ASSERT_TRUE(CloseHandle(closed_)); }

  ScriptedDevice device_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE closed_ = nullptr;  // closed by the row, before or after its request starts
  OVERLAPPED o_{};
  char buffer_[64] = {};
  DWORD count_ = 0;
  DWORD word_ = 0;
};

struct Row {
  const char* name;
  // Everything up to the call whose last error is checked.
  std::function<void(LastErrorTest&)> arrange;
  std::function<BOOL(LastErrorTest&)> call;
  BOOL result;
  DWORD last_error;  // kCallersError: the call is not to touch it
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class LastErrorRows : public LastErrorTest, public ::testing::WithParamInterface<Row> {};

TEST_P(LastErrorRows, TheCallReportsItsOwnOutcome) {
  const Row& row = GetParam();
  o_.hEvent = closed_;
  row.arrange(*this);
  if (HasFatalFailure())
    return;
  SetLastError(kCallersError);
  EXPECT_EQ(row.call(*this), row.result);
  EXPECT_EQ(GetLastError(), row.last_error);
}

const Row kRows[] = {
    {"PlainFileReadThatEndsAtOnce", [](LastErrorTest& t) { t.close_event(); },
     [](LastErrorTest& t) {
       return ReadFile(t.file_, t.buffer_, sizeof t.buffer_, &t.count_, &t.o_);
     },
     TRUE, kCallersError},
    {"PortWriteThatEndsAtOnce", [](LastErrorTest& t) { t.close_event(); },
     [](LastErrorTest& t) { return WriteFile(t.port_, "AT\r", 3, &t.count_, &t.o_); }, TRUE,
     kCallersError},
    {"PortReadMetByBytesAlreadyIn",
     [](LastErrorTest& t) {
       t.device_.deliver("OK");
       COMSTAT stat{};
       ASSERT_TRUE(
           wait_until([&] { return ClearCommError(t.port_, nullptr, &stat) && stat.cbInQue; }));
       t.close_event();
     },
     // Given up before it began, it takes nothing: the bytes stay for a read that wants them.
     [](LastErrorTest& t) { return ReadFile(t.port_, t.buffer_, 2, &t.count_, &t.o_); }, FALSE,
     static_cast<DWORD>(ERROR_OPERATION_ABORTED)},
    {"PurgeEndingAReadWhoseEventWasClosed",
     [](LastErrorTest& t) {
       ASSERT_FALSE(ReadFile(t.port_, t.buffer_, sizeof t.buffer_, &t.count_, &t.o_));
       ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
       t.close_event();
     },
     [](LastErrorTest& t) { return PurgeComm(t.port_, PURGE_RXABORT | PURGE_RXCLEAR); }, TRUE,
     kCallersError},
    {"SetCommMaskEndingAWaitWhoseEventWasClosed",
     [](LastErrorTest& t) {
       ASSERT_TRUE(SetCommMask(t.port_, EV_RXCHAR));
       ASSERT_FALSE(WaitCommEvent(t.port_, &t.word_, &t.o_));
       ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
       t.close_event();
     },
     [](LastErrorTest& t) { return SetCommMask(t.port_, EV_ERR); }, TRUE, kCallersError},
    {"PortReadThatGoesPending", [](LastErrorTest& t) { t.close_event(); },
     [](LastErrorTest& t) {
       return ReadFile(t.port_, t.buffer_, sizeof t.buffer_, &t.count_, &t.o_);
     },
     FALSE, static_cast<DWORD>(ERROR_IO_PENDING)},
};

INSTANTIATE_TEST_SUITE_P(ClosedEvents, LastErrorRows, ::testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
