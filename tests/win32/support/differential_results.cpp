// Each test of a differential suite leaves its outcome in the folder QUORVANT_DIFFERENTIAL_RESULTS
// names (nothing when it names none), for the table tests/windows/run prints: one file per test,
// <folder>/<suite>/<test>, whose first line is "passed", "failed" or "skipped" and whose other
// lines are the documentation's words of each known Wine difference the test showed. CTest runs
// every test in a process of its own, so no two processes write the same file. Built into each
// suite's program with its name in QUORVANT_DIFFERENTIAL_SUITE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "support/wine_difference.h"

#ifndef QUORVANT_DIFFERENTIAL_SUITE
#error "the build names the suite this program runs"
#endif

namespace {

std::string file_name(const ::testing::TestInfo& test) {
  std::string name = std::string(test.test_suite_name()) + "." + test.name();
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '.' || c == '-';
    if (!plain)
      c = '_';
  }
  return name;
}

class ResultFiles : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& test) override {
    const char* folder = std::getenv("QUORVANT_DIFFERENTIAL_RESULTS");
    if (folder == nullptr || *folder == '\0')
      return;
    const std::filesystem::path suite = std::filesystem::path(folder) / QUORVANT_DIFFERENTIAL_SUITE;
    std::error_code error;
    std::filesystem::create_directories(suite, error);
    // Binary: the lines end in LF alone on Windows too, as the run script reads them.
    std::ofstream out(suite / file_name(test), std::ios::trunc | std::ios::binary);
    const ::testing::TestResult& result = *test.result();
    out << (result.Skipped() ? "skipped" : result.Passed() ? "passed" : "failed") << "\n";
    for (std::string documentation : quorvant::test::wine_differences_shown()) {
      for (char& c : documentation) {
        if (c == '\n' || c == '\r')
          c = ' ';  // one difference a line
      }
      out << documentation << "\n";
    }
    out.close();
    if (!out)
      std::cerr << "differential results: could not write " << (suite / file_name(test)).string()
                << "\n";
  }
};

[[maybe_unused]] const bool g_writing = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResultFiles);
  return true;
}();

}  // namespace
