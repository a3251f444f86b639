// Queues as only our layer can show them: posts failing on demand, the stamp of a post against
// a clock moved to a chosen origin, and arguments our layer refuses where Windows documents no
// answer.
#include <windows.h>
#include <win32ext/faults.h>
#include <win32ext/observation.h>

#include <gtest/gtest.h>

#include <string_view>

#include "messages/queue_fixtures.h"
#include "support/win32_test.h"

namespace {

using QueueTest = quorvant::test::Win32Test;

constexpr UINT kPing = WM_USER + 1;

void drain() {
  quorvant::test::drain_queue();
}

// A posted message carries the tick count of its post, as GetMessageTime reads it on Windows:
// the clock, its origin included, is GetTickCount's.
TEST_F(QueueTest, APostIsStampedWithTheTickCount) {
  drain();
  win32ext::set_time_origin(0x12345678u);
  const DWORD before = GetTickCount();
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), kPing, 0, 0));
  const DWORD after = GetTickCount();
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  win32ext::set_time_origin(0);
  EXPECT_LE(static_cast<DWORD>(msg.time - before), static_cast<DWORD>(after - before))
      << "stamped " << msg.time << ", ticks " << before << " to " << after;
}

struct FaultRow {
  const char* function;
  DWORD error;
};

class PostFaults : public quorvant::test::Win32Test,
                   public ::testing::WithParamInterface<FaultRow> {};

TEST_P(PostFaults, FailOnDemand) {
  drain();
  win32ext::fail_next(GetParam().function, GetParam().error);
  SetLastError(0);
  const BOOL first = std::string_view(GetParam().function) == "PostMessageA"
                         ? PostMessageA(nullptr, kPing, 0, 0)
                         : PostThreadMessageA(GetCurrentThreadId(), kPing, 0, 0);
  EXPECT_FALSE(first);
  EXPECT_EQ(GetLastError(), GetParam().error);
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "a failed post queued nothing";
  EXPECT_TRUE(PostThreadMessageA(GetCurrentThreadId(), kPing, 0, 0));
  drain();
}

INSTANTIATE_TEST_SUITE_P(Functions, PostFaults,
                         ::testing::Values(FaultRow{"PostMessageA", ERROR_NOT_ENOUGH_QUOTA},
                                           FaultRow{"PostThreadMessageA", ERROR_INVALID_THREAD_ID},
                                           FaultRow{"PostThreadMessageA", ERROR_NOT_ENOUGH_QUOTA}));

TEST_F(QueueTest, BadArgumentsFail) {
  SetLastError(0);
  EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  MSG msg;
  EXPECT_EQ(GetMessageA(&msg, reinterpret_cast<HWND>(0x999999), 0, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(DispatchMessageA(nullptr), 0);
  EXPECT_FALSE(TranslateMessage(&msg));
}

}  // namespace
