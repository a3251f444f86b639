// The Win32 layer's portable suites run twice: against our layer on POSIX and, built with
// mingw-w64 against the system's <windows.h>, under Wine, an independent implementation of the
// same API. Where the two runs disagree, one of them departs from what Windows documents. A check
// on which Wine is known to depart keeps Windows' rule and is written inside
// known_wine_difference: under Wine its failure is recorded as a known Wine difference, printed
// with the documentation's words and counted by tests/windows/run's table, and the test goes on;
// on our layer (and on Windows itself) the same checks are ordinary ones that fail the test.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace quorvant::test {

// True only when the program runs under Wine (its ntdll exports wine_get_version); false on our
// layer and on Windows itself.
bool under_wine();

// Runs `checks` (gtest assertions, on the calling thread) for a rule of Windows' documentation
// that Wine is known not to follow; `documentation` quotes the documentation's words for the
// rule. Under Wine a failing check inside is a known Wine difference, not a failure; a check that
// passes under Wine passes.
void known_wine_difference(std::string_view documentation, const std::function<void()>& checks,
                           std::source_location where = std::source_location::current());

// What known_wine_difference does, with the platform given, so that its rule is tested on every
// platform.
void known_difference_on(bool wine, std::string_view documentation,
                         const std::function<void()>& checks, std::source_location where);

// The known Wine differences the running test has shown so far, each as its documentation's
// words; cleared as each test starts.
std::vector<std::string> wine_differences_shown();

}  // namespace quorvant::test
