// Windows as only our layer can show them: creation failing on demand.
#include <windows.h>
#include <win32ext/faults.h>

#include <gtest/gtest.h>

#include "support/win32_test.h"

namespace {

using WindowTest = quorvant::test::Win32Test;

HWND make_window() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "QuorvantWindowFaultTest";
    return RegisterClassA(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExA(0, "QuorvantWindowFaultTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         nullptr, nullptr);
}

TEST_F(WindowTest, CreateWindowFailsOnDemand) {
  win32ext::fail_next("CreateWindowExA", ERROR_NOT_ENOUGH_MEMORY);
  SetLastError(0);
  EXPECT_EQ(make_window(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace
