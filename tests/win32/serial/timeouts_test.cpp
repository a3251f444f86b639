// Win32's time-out arithmetic, row by row.
#include "serial/timeouts.h"

#include <gtest/gtest.h>

namespace {

using win32::serial::Millis;
using win32::serial::plan_read;
using win32::serial::write_total_timeout;

struct PlanRow {
  const char* name;
  // In the order of COMMTIMEOUTS: read interval, read multiplier, read constant, then the write
  // multiplier and constant, which stay 0 in these rows.
  COMMTIMEOUTS t;
  DWORD bytes;
  bool immediate;
  bool first_byte;
  long long total;     // -1: none
  long long interval;  // -1: none
};

class ReadPlans : public ::testing::TestWithParam<PlanRow> {};

TEST_P(ReadPlans, Plan) {
  const PlanRow& row = GetParam();
  const auto plan = plan_read(row.t, row.bytes);
  EXPECT_EQ(plan.immediate, row.immediate);
  EXPECT_EQ(plan.return_on_first_byte, row.first_byte);
  // An absent time-out is turned into -1 so that it can't be mistaken for one of 0 ms.
  EXPECT_EQ(plan.total ? plan.total->count() : -1, row.total);
  EXPECT_EQ(plan.interval ? plan.interval->count() : -1, row.interval);
}

// The total is multiplier times bytes plus constant: 10 * 10 + 500 = 600. 0x10000 * 0x10000 would
// wrap to 0 in 32 bits, so the product needs a wider type. A MAXDWORD interval is special only
// with a zero total or a MAXDWORD multiplier; in the latter case the multiplier isn't multiplied,
// and the constant 300 alone is the total.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadPlans,
    ::testing::Values(
        PlanRow{"AllZero", {0, 0, 0, 0, 0}, 2048, false, false, -1, -1},
        PlanRow{"IntervalOnly", {250, 0, 0, 0, 0}, 2048, false, false, -1, 250},
        PlanRow{"TotalConstant", {0, 0, 500, 0, 0}, 10, false, false, 500, -1},
        PlanRow{"TotalMultiplier", {0, 10, 0, 0, 0}, 10, false, false, 100, -1},
        PlanRow{"TotalBoth", {20, 10, 500, 0, 0}, 10, false, false, 600, 20},
        PlanRow{
            "NoOverflowIn32Bits", {0, 0x10000, 0, 0, 0}, 0x10000, false, false, 0x100000000LL, -1},
        PlanRow{"MaxIntervalAloneReturnsAtOnce", {MAXDWORD, 0, 0, 0, 0}, 10, true, false, -1, -1},
        PlanRow{"MaxIntervalAndMultiplierWaitsForOne",
                {MAXDWORD, MAXDWORD, 300, 0, 0},
                10,
                false,
                true,
                300,
                -1},
        PlanRow{"MaxIntervalWithConstantIsAnInterval",
                {MAXDWORD, 0, 300, 0, 0},
                10,
                false,
                false,
                300,
                0xFFFFFFFFLL}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(WriteTimeouts, TotalIsMultiplierTimesBytesPlusConstant) {
  // Multiplier and constant both zero mean no time-out at all, not one that expires at once. With
  // either set there is a total: 2 * 100 + 50 = 250.
  EXPECT_FALSE(write_total_timeout(COMMTIMEOUTS{0, 0, 0, 0, 0}, 100));
  EXPECT_EQ(write_total_timeout(COMMTIMEOUTS{0, 0, 0, 2, 50}, 100), Millis(250));
  EXPECT_EQ(write_total_timeout(COMMTIMEOUTS{0, 0, 0, 0, 50}, 100), Millis(50));
}

}  // namespace
