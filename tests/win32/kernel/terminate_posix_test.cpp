// TerminateThread as our layer does it: the thread is parked, never killed, so it can never run
// on into memory its owner freed (win32ext::threads_parked counts them).
#include <windows.h>
#include <win32ext/observation.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/wait_until.h"
#include "common/watchdog.h"
#include "kernel/terminate_routines.h"
#include "support/win32_test.h"

namespace {

using quorvant::test::computes_then_sleeps;
using quorvant::test::g_returned;
using quorvant::test::pumps_messages;
using quorvant::test::sleeps_forever;
using quorvant::test::waits_for_messages_or_stop;
using quorvant::test::waits_forever;
using quorvant::test::waits_with_time_out;
using quorvant::test::Work;

struct StuckRow {
  const char* name;
  LPTHREAD_START_ROUTINE routine;
};

class StuckThreads : public quorvant::test::Win32Test,
                     public ::testing::WithParamInterface<StuckRow> {};

// A thread that will not end on its own does not hang its owner: TerminateThread signals its
// handle at once, the thread parks, and it never runs on into memory the owner freed.
TEST_P(StuckThreads, TerminateReleasesTheOwnerAndParksTheThread) {
  quorvant::test::Watchdog watchdog;
  const int returned_before = g_returned;
  const long parked_before = win32ext::threads_parked();
  auto work = std::make_unique<Work>();
  work->event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, GetParam().routine, work.get(), 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(quorvant::test::wait_until([&] { return work->started.load(); }));
  EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);

  ASSERT_TRUE(TerminateThread(thread, 99));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 99u);

  // The owner tears down what the thread used, as it would after giving up on it.
  CloseHandle(work->event);
  work->go = true;
  ASSERT_TRUE(
      quorvant::test::wait_until([&] { return win32ext::threads_parked() > parked_before; }));
  work.reset();
  EXPECT_EQ(g_returned, returned_before);
  EXPECT_TRUE(CloseHandle(thread));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StuckThreads,
                         ::testing::Values(StuckRow{"infinite_wait", waits_forever},
                                           StuckRow{"wait_with_time_out", waits_with_time_out},
                                           StuckRow{"sleep", sleeps_forever},
                                           StuckRow{"busy_then_sleep", computes_then_sleeps},
                                           StuckRow{"get_message", pumps_messages},
                                           StuckRow{"msg_wait", waits_for_messages_or_stop}),
                         [](const ::testing::TestParamInfo<StuckRow>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
