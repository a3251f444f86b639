// A token of a form description, with the line it stands on (for the messages that name it).
#pragma once

#include <string>

namespace vcl::detail {

struct TDescriptionToken {
  enum TKind { Ident, Integer, String, Symbol, End };
  TKind Kind = End;
  std::string Text;  // identifier, string contents, or the symbol
  long long Number = 0;
  int Line = 0;
};

}  // namespace vcl::detail
