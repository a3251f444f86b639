// How long the soak and the flood run. The suite runs them short; bench/stress sets these
// variables for the long soak (10 000 cycles, 50 scans, a minute's flood).
#pragma once

#include <cstdlib>
#include <string>

namespace stress {

inline int soak_size(const char* variable, int suite_default) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') {
    return suite_default;
  }
  const int value = std::atoi(text);
  return value > 0 ? value : suite_default;
}

}  // namespace stress
