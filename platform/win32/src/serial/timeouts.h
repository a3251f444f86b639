// Win32's read and write time-out rules (COMMTIMEOUTS), as plain arithmetic on one request, so
// the I/O engine only compares clocks and the rules are tested row by row.
//
// Read rules, for a read of n bytes:
// - ReadIntervalTimeout MAXDWORD with both total members 0: the read returns at once with what
//   the input buffer holds, possibly nothing.
// - ReadIntervalTimeout and ReadTotalTimeoutMultiplier both MAXDWORD, ReadTotalTimeoutConstant
//   above 0 and below MAXDWORD: bytes in the buffer are returned at once; with none, the read
//   returns as soon as one byte arrives, or after the constant with nothing.
// - Otherwise the read ends when all n bytes are in; or when the total time-out
//   (multiplier x n + constant, unused when both are 0) has passed since the read began; or when
//   the interval time-out (unused when 0) has passed after a byte with no further byte. The
//   interval timer only runs once the first byte is in. Ending by time-out is a success with the
//   bytes received so far. With all members 0 a read waits until all n bytes are in.
// Write rule: the total time-out is multiplier x n + constant, unused when both are 0; a write
// ending by it succeeds with the bytes written so far.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>

namespace win32::serial {

using Millis = std::chrono::milliseconds;

struct ReadPlan {
  bool immediate = false;             // return at once with whatever is buffered
  bool return_on_first_byte = false;  // return as soon as anything is in
  std::optional<Millis> total;        // from the start of the read
  std::optional<Millis> interval;     // from the last byte, once one is in
};

ReadPlan plan_read(const COMMTIMEOUTS& t, DWORD bytes);
std::optional<Millis> write_total_timeout(const COMMTIMEOUTS& t, DWORD bytes);

}  // namespace win32::serial
