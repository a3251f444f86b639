// TThread when the system refuses a thread: made to happen with the POSIX layer's faults on
// demand.
#include <vcl/Classes.h>
#include <vcl/SysUtils.h>

#include <windows.h>
#include <win32ext/faults.h>

#include <gtest/gtest.h>

#include "support/ThreadFixture.h"

#include <string>

namespace {

using vcl_test::TCounting;

// A fault left behind by a failing case never reaches the next one.
class ThreadFaults : public vcl_test::ThreadTest {
 protected:
  void SetUp() override { win32ext::clear_faults(); }
  void TearDown() override { win32ext::clear_faults(); }
};

TEST_F(ThreadFaults, AThreadThatCannotBeCreatedRaisesEThreadWithTheSystemsText) {
  win32ext::fail_next("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
  try {
    TCounting Thread(true);
    FAIL() << "no exception";
  } catch (const EThread& E) {
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY) << "the creator logs it";
    EXPECT_EQ(E.Message(), "Thread creation error: " + SysErrorMessage(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_NE(SysErrorMessage(ERROR_NOT_ENOUGH_MEMORY).find("memory resources"), std::string::npos)
        << SysErrorMessage(ERROR_NOT_ENOUGH_MEMORY);
  }
}

}  // namespace
