/*
 * Turns a Windows error code into one line of text, falling back on the number when the system has
 * no message for it.
 */
#include <vcl/SysUtils.h>

#include <array>

std::string SysErrorMessage(DWORD ErrorCode) {
  std::array<char, 512> Buffer{};
  const DWORD Length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, ErrorCode, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                      Buffer.data(), static_cast<DWORD>(Buffer.size()), nullptr);
  std::string Text(Buffer.data(), Length);
  // System messages commonly end in CR LF, which would break a line they are quoted in.
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r' || Text.back() == ' ')) {
    Text.pop_back();
  }
  if (Text.empty()) {
    Text = "System error " + std::to_string(ErrorCode);
  }
  return Text;
}
