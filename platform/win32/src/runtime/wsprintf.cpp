// wsprintfA's own format language, read here rather than handed to the C library: in Win32 an
// 'l' or no size prefix means 32 bits, while `long` is 64 bits on LP64, so "%ld" with a LONG
// argument must read an int. Output stops at 1023 characters, which wsprintfA documents as its
// limit, and is always terminated.
#include <windows.h>

#include <cstdint>
#include <string>

namespace {

// Counts characters without the terminator, so a caller's buffer of 1024 bytes holds the longest
// result.
constexpr std::size_t kLimit = 1023;

// What stands between '%' and the type letter. A fresh one is made for each conversion, so no flag
// carries over to the next. has_precision is separate from precision because "%.0s" (print
// nothing) differs from "%s" (print all).
struct Conversion {
  bool left = false;
  bool zero = false;
  bool alternate = false;
  std::size_t width = 0;
  bool has_precision = false;
  std::size_t precision = 0;
};

// Takes the lowest digit first and inserts each at the front: 255 in base 16 gives "f", then "ff".
// The loop tests at its end so that 0 gives "0" and not an empty string. The digit set limits base
// to 16.
std::string digits_of(std::uint64_t value, unsigned base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), set[value % base]);
    value /= base;
  } while (value != 0);
  return out;
}

// Pads `body` (after an optional sign or 0x prefix) to the width the conversion asks for.
std::string pad(const Conversion& conversion, std::string prefix, std::string body) {
  // Precision is a least number of digits, filled with zeros before the width is looked at:
  // "%8.3d" with 7 makes "007", then five spaces go in front.
  if (conversion.has_precision && body.size() < conversion.precision) {
    body.insert(0, conversion.precision - body.size(), '0');
  }
  const std::size_t length = prefix.size() + body.size();
  if (length >= conversion.width)
    return prefix + body;
  const std::size_t fill = conversion.width - length;
  // Tested before the zero flag, so with both given '-' wins; zeros on the right would change the
  // number.
  if (conversion.left)
    return prefix + body + std::string(fill, ' ');
  // Zeros go between prefix and digits: "%05d" with -42 has length 3, so two zeros give "-0042",
  // and "%#06x" with 255 gives "0x00ff".
  if (conversion.zero && !conversion.has_precision)
    return prefix + std::string(fill, '0') + body;
  return std::string(fill, ' ') + prefix + body;
}

class Output {
 public:
  void add(const std::string& text) {
    for (char c : text)
      add(c);
  }
  void add(char c) {
    // Characters past the limit are dropped one by one, so a long conversion is cut in its middle
    // and what fitted is kept.
    if (text_.size() < kLimit)
      text_.push_back(c);
  }
  bool full() const { return text_.size() >= kLimit; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

int wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist) {
  if (lpOut == nullptr || lpFmt == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  Output out;
  for (const char* p = lpFmt; *p != '\0' && !out.full(); ++p) {
    if (*p != '%') {
      out.add(*p);
      continue;
    }
    ++p;
    Conversion conversion;
    // Flags may come in any order and repeat. A leading '0' is taken here as a flag, so in "%08x"
    // the width loop below sees only the 8.
    for (;; ++p) {
      if (*p == '-') {
        conversion.left = true;
      } else if (*p == '0') {
        conversion.zero = true;
      } else if (*p == '#') {
        conversion.alternate = true;
      } else {
        break;
      }
    }
    while (*p >= '0' && *p <= '9')
      conversion.width = conversion.width * 10 + static_cast<std::size_t>(*p++ - '0');
    if (*p == '.') {
      conversion.has_precision = true;
      ++p;
      while (*p >= '0' && *p <= '9') {
        conversion.precision = conversion.precision * 10 + static_cast<std::size_t>(*p++ - '0');
      }
    }
    bool wide64 = false;
    bool half = false;
    if (*p == 'l') {
      ++p;  // Win32's long: 32 bits, as without a prefix
    } else if (*p == 'h') {
      half = true;
      ++p;
    } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      wide64 = true;
      p += 3;
    }
    const char type = *p;
    // A format that ends inside a conversion ends the output. Leaving the outer loop here also
    // keeps its ++p from stepping past the terminator.
    if (type == '\0')
      break;
    switch (type) {
      case '%':
        out.add('%');
        break;
      case 'c':
        out.add(pad(conversion, "", std::string(1, static_cast<char>(va_arg(arglist, int)))));
        break;
      case 's': {
        const char* text = va_arg(arglist, const char*);
        std::string body = text ? text : "(null)";
        // For a string the precision is a maximum, not a minimum: the text is cut here, and the
        // copy then hides precision and zero flag from pad(), which would otherwise fill with '0'.
        if (conversion.has_precision && body.size() > conversion.precision)
          body.resize(conversion.precision);
        Conversion plain = conversion;
        plain.has_precision = false;
        plain.zero = false;
        out.add(pad(plain, "", body));
        break;
      }
      case 'd':
      case 'i': {
        // Variadic arguments narrower than int arrive promoted to int, so 'h' still reads an int
        // and narrows it afterwards: "%hd" with 65535 prints -1.
        std::int64_t value = wide64 ? va_arg(arglist, std::int64_t) : va_arg(arglist, int);
        if (half)
          value = static_cast<short>(value);
        const bool negative = value < 0;
        // Negated as unsigned, because the most negative 64-bit value has no positive counterpart
        // and negating it signed would overflow.
        const std::uint64_t magnitude =
            negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        out.add(pad(conversion, negative ? "-" : "", digits_of(magnitude, 10, false)));
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        std::uint64_t value = wide64 ? va_arg(arglist, std::uint64_t) : va_arg(arglist, unsigned);
        if (half)
          value = static_cast<unsigned short>(value);
        const unsigned base = type == 'u' ? 10 : 16;
        std::string prefix;
        if (conversion.alternate && base == 16 && value != 0)
          prefix = type == 'x' ? "0x" : "0X";
        out.add(pad(conversion, prefix, digits_of(value, base, type == 'X')));
        break;
      }
      default:
        out.add(type);  // an unknown conversion stands for itself
        break;
    }
  }
  const std::string& text = out.text();
  // The caller's buffer is first written here, after every argument has been read, so a "%s"
  // argument may point into lpOut itself.
  text.copy(lpOut, text.size());
  lpOut[text.size()] = '\0';
  return static_cast<int>(text.size());
}

int wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) {
  va_list arguments;
  va_start(arguments, lpFmt);
  const int stored = wvsprintfA(lpOut, lpFmt, arguments);
  va_end(arguments);
  return stored;
}
