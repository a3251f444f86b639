// Windows as only our layer can show them: creation failing on demand.
#include <windows.h>
#include <win32ext/faults.h>

#include <gtest/gtest.h>

#include "messages/queue_fixtures.h"
#include "support/win32_test.h"

namespace {

using WindowTest = quorvant::test::Win32Test;

HWND make_window() {
  EXPECT_TRUE(quorvant::test::register_window_class("QuorvantWindowFaultTest", DefWindowProcA));
  return quorvant::test::make_message_window("QuorvantWindowFaultTest");
}

TEST_F(WindowTest, CreateWindowFailsOnDemand) {
  win32ext::fail_next("CreateWindowExA", ERROR_NOT_ENOUGH_MEMORY);
  SetLastError(0);
  EXPECT_EQ(make_window(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace
