#pragma once
// Bytes of the wire as readable text for test expectations and failure messages: CR and LF as
// \r and \n, other control and non-ASCII bytes as \xHH, so two byte strings that differ only in
// an invisible byte print differently.

#include <cstdio>
#include <string>

inline std::string Visible(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c < 32 || c >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}
