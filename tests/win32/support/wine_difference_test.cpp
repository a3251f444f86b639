// The rule a known Wine difference follows, shown on both platforms it can meet: a failing check
// inside one fails on our layer and is recorded, not failed, under Wine.
#include "support/wine_difference.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <source_location>

namespace {

using quorvant::test::known_difference_on;
using quorvant::test::wine_differences_shown;

constexpr const char* kRule = "the documented rule";

TEST(WineDifference, AFailingCheckFailsOffWine) {
  EXPECT_NONFATAL_FAILURE(
      known_difference_on(
          false, kRule, [] { EXPECT_EQ(1, 2) << "the check"; }, std::source_location::current()),
      "the check");
  EXPECT_TRUE(wine_differences_shown().empty());
}

TEST(WineDifference, AFatalCheckFailsOffWineToo) {
  EXPECT_FATAL_FAILURE(
      known_difference_on(
          false, kRule, [] { ASSERT_TRUE(false) << "the check"; }, std::source_location::current()),
      "the check");
}

TEST(WineDifference, AFailingCheckUnderWineIsRecordedWithTheDocumentation) {
  bool ran_on = false;
  known_difference_on(
      true, kRule,
      [&] {
        EXPECT_EQ(1, 2);
        ASSERT_TRUE(false);
        ran_on = true;  // an ASSERT ends the checks as it ends a test
      },
      std::source_location::current());
  EXPECT_FALSE(ran_on);
  ASSERT_EQ(wine_differences_shown().size(), 1u);
  EXPECT_EQ(wine_differences_shown()[0], kRule);
  EXPECT_FALSE(::testing::Test::HasFailure());
}

TEST(WineDifference, APassingCheckPassesAndRecordsNothing) {
  int checked = 0;
  for (bool wine : {false, true}) {
    known_difference_on(
        wine, kRule,
        [&] {
          EXPECT_EQ(1, 1);
          ++checked;
        },
        std::source_location::current());
  }
  EXPECT_EQ(checked, 2);
  EXPECT_TRUE(wine_differences_shown().empty());
}

// Only the checks inside are forgiven: one after the difference still fails the test.
TEST(WineDifference, ChecksOutsideAreOrdinary) {
  EXPECT_NONFATAL_FAILURE(
      {
        known_difference_on(
            true, kRule, [] { EXPECT_EQ(1, 2); }, std::source_location::current());
        EXPECT_EQ(3, 4) << "outside";
      },
      "outside");
}

// Each test reports its own differences: the list starts empty.
TEST(WineDifference, TheListStartsEmptyInEachTest) {
  known_difference_on(
      true, "first", [] { EXPECT_EQ(1, 2); }, std::source_location::current());
  known_difference_on(
      true, "second", [] { EXPECT_EQ(1, 2); }, std::source_location::current());
  ASSERT_EQ(wine_differences_shown().size(), 2u);
  EXPECT_EQ(wine_differences_shown()[1], "second");
}

TEST(WineDifference, TheListWasEmptyAtThisTestsStart) {
  EXPECT_TRUE(wine_differences_shown().empty());
}

// tests/windows/run tells the programs it runs under Wine so (QUORVANT_UNDER_WINE); nothing tells
// a program on our layer, which is never under Wine.
TEST(WineDifference, UnderWineTellsWineFromTheOtherPlatforms) {
  EXPECT_EQ(quorvant::test::under_wine(), std::getenv("QUORVANT_UNDER_WINE") != nullptr);
}

}  // namespace
