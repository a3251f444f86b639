// What Win32 makes of the bytes a UART marked as received in error: the CE_* flags and EV_*
// events they raise and the bytes that reach the input buffer, by the DCB's rules.
//
// A marked byte is told apart (parity error, framing error, break) by the kernel's error counters
// where the device has them (TIOCGICOUNT: real UARTs and most USB adapters); without counters a
// marked NUL is taken as a break, any other as a parity error when the line has parity, else as
// a framing error.
// - Parity error: with fParity it raises CE_RXPARITY and the byte is replaced by ErrorChar when
//   fErrorChar is set; without fParity the byte passes as received and nothing is reported.
// - Framing error: CE_FRAME; the byte passes as received.
// - Break: CE_BREAK and EV_BREAK; no byte is stored.
// Counters also report overruns: CE_OVERRUN (the UART's) and CE_RXOVER (the input buffer's).
// EV_ERR is raised for CE_FRAME, CE_OVERRUN and CE_RXPARITY, as Win32 documents.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "serial/mark_decoder.h"

namespace win32::serial {

// Growth of the kernel's error counters between two reads.
struct ErrorCounts {
  long frame = 0;
  long parity = 0;
  long overrun = 0;
  long brk = 0;
  long buf_overrun = 0;
};

struct LineOutcome {
  std::string bytes;  // what goes to the input buffer
  DWORD errors = 0;   // CE_* flags
  DWORD events = 0;   // EV_ERR, EV_BREAK
};

LineOutcome apply_line_rules(const std::string& data, const std::vector<Mark>& marks,
                             const DCB& dcb, std::optional<ErrorCounts> counts);

}  // namespace win32::serial
