// A fixture for every test of the layer: no fault armed by one test leaks into the next.
#pragma once

#include <gtest/gtest.h>
#include <win32ext/faults.h>

namespace quorvant::test {

class Win32Test : public ::testing::Test {
 protected:
  void SetUp() override { win32ext::clear_faults(); }
  void TearDown() override { win32ext::clear_faults(); }
};

}  // namespace quorvant::test
