// What the handle tests ask of a value that names no handle of the process.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

namespace quorvant::test {

// CloseHandle and a wait on it fail with ERROR_INVALID_HANDLE.
inline void expect_no_handle(HANDLE value) {
  SCOPED_TRACE(::testing::Message() << "handle " << value);
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(value));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(value, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace quorvant::test
