// Delphi's rule for the names of components, properties, methods and classes, wherever they are
// looked up (the class registry, FindComponent, form descriptions): they compare without case.
#pragma once

#include <cctype>
#include <string_view>

namespace vcl_detail {

inline bool SameName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) {
    return false;
  }
  for (std::size_t I = 0; I < A.size(); ++I) {
    if (std::tolower(static_cast<unsigned char>(A[I])) !=
        std::tolower(static_cast<unsigned char>(B[I]))) {
      return false;
    }
  }
  return true;
}

}  // namespace vcl_detail
