// The utility-window service when the system refuses the window: made to happen with the POSIX
// layer's faults on demand.
#include <vcl/Classes.h>

#include <windows.h>
#include <win32ext/faults.h>

#include <gtest/gtest.h>

namespace {

// A fault left behind by a failing case never reaches the next one.
class UtilityWindowFaults : public ::testing::Test {
 protected:
  void SetUp() override { win32ext::clear_faults(); }
  void TearDown() override { win32ext::clear_faults(); }
};

TEST_F(UtilityWindowFaults, AWindowThatCannotBeCreatedIsNull) {
  win32ext::fail_next("CreateWindowExA", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(AllocateHWnd([](TMessage&) {}), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace
