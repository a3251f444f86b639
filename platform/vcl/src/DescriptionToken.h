// The tokens a form description is made of, each with the line it stands on, and the name
// rules (identifiers compare without case, as in Delphi).
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace vcl_description {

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

inline bool IsIdentStart(char Ch) {
  return std::isalpha(static_cast<unsigned char>(Ch)) != 0 || Ch == '_';
}
inline bool IsIdentPart(char Ch) {
  return std::isalnum(static_cast<unsigned char>(Ch)) != 0 || Ch == '_';
}

struct TToken {
  enum TKind { Ident, Integer, String, Symbol, End };
  TKind Kind = End;
  std::string Text;  // identifier, string contents, or the symbol
  long long Number = 0;
  int Line = 0;
};

}  // namespace vcl_description
