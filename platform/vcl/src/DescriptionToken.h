// The tokens a form description is made of, each with the line it stands on, and the name
// rules (identifiers compare without case, as in Delphi).
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include "SameName.h"

namespace vcl_description {

using vcl_detail::SameName;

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
