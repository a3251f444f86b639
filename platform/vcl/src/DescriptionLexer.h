// Cuts a description into tokens: identifiers, integers (decimal, $hex, 32-bit patterns read
// as signed), strings ('quoted' pieces and #nnn codes) and symbols. Errors (EReadError) name
// the source and the line.
#pragma once

#include "DescriptionToken.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vcl::detail {

class TDescriptionLexer {
 public:
  // Text and Source (the name errors give) must outlive the lexer.
  TDescriptionLexer(std::string_view Text, std::string_view Source)
      : FText(Text), FSource(Source) {}

  // The whole text's tokens, ending with one of kind End.
  std::vector<TDescriptionToken> Run();

 private:
  [[noreturn]] void Fail(const std::string& Message) const;
  void SkipBlanks();
  long long LexInteger();
  std::string LexString();

  std::string_view FText;
  std::string_view FSource;
  std::size_t FPos = 0;
  int FLine = 1;
};

}  // namespace vcl::detail
