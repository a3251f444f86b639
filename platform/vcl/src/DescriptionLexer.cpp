/*
 * Cuts the text of a form description into a flat vector of tokens in one forward pass. Run skips
 * blanks and comments, picks the token kind from the first character, and hands numbers and
 * strings to their own routines. They share the cursor FPos, which each must leave just past what
 * it consumed, and FLine, which only SkipBlanks advances. The cursor is not rewound, so a lexer
 * serves for one Run.
 */
#include "DescriptionLexer.h"

#include <vcl/Exception.h>

#include <cctype>
#include <cstdint>

namespace vcl::detail {

namespace {

// The cast matters: a byte above 127 may be a negative char, and passing that to isalpha is
// undefined.
bool IsIdentStart(char Ch) {
  return std::isalpha(static_cast<unsigned char>(Ch)) != 0 || Ch == '_';
}
bool IsIdentPart(char Ch) {
  return std::isalnum(static_cast<unsigned char>(Ch)) != 0 || Ch == '_';
}

}  // namespace

std::vector<TDescriptionToken> TDescriptionLexer::Run() {
  std::vector<TDescriptionToken> Tokens;
  while (true) {
    SkipBlanks();
    TDescriptionToken Token;
    Token.Line = FLine;
    if (FPos >= FText.size()) {
      // Token still has its default kind, End. A caller can stop on it instead of checking bounds,
      // and it carries the last line for messages.
      Tokens.push_back(Token);
      return Tokens;
    }
    const char Ch = FText[FPos];
    if (IsIdentStart(Ch)) {
      Token.Kind = TDescriptionToken::Ident;
      while (FPos < FText.size() && IsIdentPart(FText[FPos])) {
        Token.Text += FText[FPos++];
      }
    } else if (std::isdigit(static_cast<unsigned char>(Ch)) != 0 || Ch == '$' ||
               (Ch == '-' && FPos + 1 < FText.size() &&
                (std::isdigit(static_cast<unsigned char>(FText[FPos + 1])) != 0 ||
                 FText[FPos + 1] == '$'))) {
      // A '-' gets here only with a digit or '$' right behind it: '-5' and '-$10' are numbers, a
      // lone '-' ends in the unexpected character error.
      Token.Kind = TDescriptionToken::Integer;
      Token.Number = LexInteger();
    } else if (Ch == '\'' || Ch == '#') {
      Token.Kind = TDescriptionToken::String;
      Token.Text = LexString();
    } else if (Ch == '{') {
      Fail("binary property data is not supported");
    } else if (std::string_view(":=[](),+.").find(Ch) != std::string_view::npos) {
      Token.Kind = TDescriptionToken::Symbol;
      Token.Text = std::string(1, Ch);
      ++FPos;
    } else {
      Fail(std::string("unexpected character '") + Ch + "'");
    }
    Tokens.push_back(std::move(Token));
  }
}

void TDescriptionLexer::Fail(const std::string& Message) const {
  throw EReadError(std::string(FSource) + " line " + std::to_string(FLine) + ": " + Message);
}

void TDescriptionLexer::SkipBlanks() {
  while (FPos < FText.size()) {
    const char Ch = FText[FPos];
    if (Ch == '\n') {
      ++FLine;
      ++FPos;
    } else if (Ch == ' ' || Ch == '\t' || Ch == '\r') {
      ++FPos;
    } else if (Ch == '/' && FPos + 1 < FText.size() && FText[FPos + 1] == '/') {
      // Stops in front of the newline, so that the outer loop counts the line.
      while (FPos < FText.size() && FText[FPos] != '\n') {
        ++FPos;
      }
    } else {
      return;
    }
  }
}

long long TDescriptionLexer::LexInteger() {
  bool Negative = false;
  if (FText[FPos] == '-') {
    Negative = true;
    ++FPos;
  }
  int Base = 10;
  if (FText[FPos] == '$') {
    Base = 16;
    ++FPos;
  }
  unsigned long long Value = 0;
  std::size_t Digits = 0;
  while (FPos < FText.size()) {
    const char Ch = FText[FPos];
    int Digit = -1;
    if (std::isdigit(static_cast<unsigned char>(Ch)) != 0) {
      Digit = Ch - '0';
    } else if (Base == 16 && std::isxdigit(static_cast<unsigned char>(Ch)) != 0) {
      Digit = std::tolower(static_cast<unsigned char>(Ch)) - 'a' + 10;
    } else if (IsIdentPart(Ch) || Ch == '.') {
      // Rejects '12ab' and '1.5' as a whole rather than cutting them into a number and something
      // else.
      Fail("bad number");
    } else {
      break;
    }
    // Tests before multiplying, as the product could wrap. In base 10 with Value
    // 1844674407370955161, digit 5 gives exactly the 64-bit maximum and passes; digit 6 lowers the
    // limit to 1844674407370955160 and fails.
    if (Value >
        (0xFFFFFFFFFFFFFFFFull - static_cast<unsigned>(Digit)) / static_cast<unsigned>(Base)) {
      Fail("number out of range");
    }
    Value = Value * static_cast<unsigned>(Base) + static_cast<unsigned>(Digit);
    ++Digits;
    ++FPos;
  }
  if (Digits == 0) {
    Fail("bad number");
  }
  // $7FFFFFFF stays 2147483647 and $80000000 becomes -2147483648. Decimal numbers and hex values
  // above 32 bits are not reinterpreted.
  if (Base == 16 && Value <= 0xFFFFFFFFull && Value > 0x7FFFFFFFull) {
    // $FF000008 is a 32-bit pattern, as Delphi writes colours: read it as the signed integer.
    return static_cast<long long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(Value)));
  }
  // Bounds the magnitude for both signs, so neither the cast nor the negation can overflow.
  if (Value > 0x7FFFFFFFFFFFFFFFull) {
    Fail("number out of range");
  }
  const auto Signed = static_cast<long long>(Value);
  return Negative ? -Signed : Signed;
}

// A run of 'quoted' pieces ('' is one quote) and #nnn characters, with nothing between them.
std::string TDescriptionLexer::LexString() {
  // 'It''s'#33 yields the single token It's!, while a blank between two quoted pieces ends the
  // first token.
  std::string Result;
  while (FPos < FText.size()) {
    if (FText[FPos] == '\'') {
      ++FPos;
      while (true) {
        // A newline inside quotes is an error, which also keeps FLine right, since nothing here
        // counts lines.
        if (FPos >= FText.size() || FText[FPos] == '\n') {
          Fail("unterminated string");
        }
        if (FText[FPos] == '\'') {
          if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
            Result += '\'';
            FPos += 2;
            continue;
          }
          ++FPos;
          break;
        }
        Result += FText[FPos++];
      }
    } else if (FText[FPos] == '#') {
      ++FPos;
      int Code = 0;
      std::size_t Digits = 0;
      while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos])) != 0) {
        Code = Code * 10 + (FText[FPos++] - '0');
        // Checked after each digit, so Code never exceeds 2559 and a long run of digits cannot
        // overflow it.
        if (Code > 255) {
          Fail("character code out of range");
        }
        ++Digits;
      }
      if (Digits == 0) {
        Fail("bad character code");
      }
      Result += static_cast<char>(static_cast<unsigned char>(Code));
    } else {
      break;
    }
  }
  return Result;
}

}  // namespace vcl::detail
