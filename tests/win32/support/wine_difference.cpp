#include "support/wine_difference.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <iostream>
#include <mutex>

namespace quorvant::test {
namespace {

// Tests run one at a time in a program; the lock keeps a check made on another thread from
// racing the listener's clearing at a test's start.
std::mutex g_mutex;
std::vector<std::string> g_shown;

// Clears the list as each test starts, so each test reports only its own differences.
class ClearAtTestStart : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    std::lock_guard guard(g_mutex);
    g_shown.clear();
  }
};

[[maybe_unused]] const bool g_listening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ClearAtTestStart);
  return true;
}();

void record(std::string_view documentation, const ::testing::TestPartResultArray& failures,
            const std::source_location& where) {
  std::size_t count = 0;
  {
    std::lock_guard guard(g_mutex);
    g_shown.emplace_back(documentation);
    count = g_shown.size();
  }
  std::cout << "[ WINE DIFF ] " << where.file_name() << ":" << where.line()
            << ": a known Wine difference, not a failure. Windows documents: " << documentation
            << "\n";
  for (int i = 0; i < failures.size(); ++i)
    std::cout << "  Wine: " << failures.GetTestPartResult(i).message() << "\n";
  std::cout.flush();
  ::testing::Test::RecordProperty("wine_difference_" + std::to_string(count),
                                  std::string(documentation));
}

}  // namespace

void known_difference_on(bool wine, std::string_view documentation,
                         const std::function<void()>& checks, std::source_location where) {
  if (!wine) {
    checks();
    return;
  }
  ::testing::TestPartResultArray results;
  {
    const ::testing::ScopedFakeTestPartResultReporter intercept(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    checks();
  }
  ::testing::TestPartResultArray failures;
  for (int i = 0; i < results.size(); ++i) {
    const ::testing::TestPartResult& result = results.GetTestPartResult(i);
    if (result.failed()) {
      failures.Append(result);
    } else {
      // A skip is not the difference's to swallow: it goes to the test as it came.
      ::testing::internal::AssertHelper(result.type(), result.file_name(), result.line_number(),
                                        result.message()) = ::testing::Message();
    }
  }
  if (failures.size() > 0)
    record(documentation, failures, where);
}

void known_wine_difference(std::string_view documentation, const std::function<void()>& checks,
                           std::source_location where) {
  known_difference_on(under_wine(), documentation, checks, where);
}

std::vector<std::string> wine_differences_shown() {
  static_cast<void>(g_listening);  // the listener must be in any program that asks
  std::lock_guard guard(g_mutex);
  return g_shown;
}

}  // namespace quorvant::test
