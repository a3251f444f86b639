// The system texts of our layer's table, each as Windows words it, for the tests of
// FormatMessageA on every platform.
#pragma once

#include <windows.h>

namespace quorvant::test {

// One code and its text. Callers build rows by position, as in TextRow{5, "Access is denied."}, so
// the member order matters.
struct TextRow {
  // Also names the parameterized test made from the row, "code_5" for 5, so a code may stand in
  // the table once only: GoogleTest refuses duplicate names in a suite.
  DWORD code;
  // Held without the line break that FormatMessageA puts at the end; the tests append "\r\n"
  // before comparing. For code 5 the 17 characters here become an expected length of 19.
  const char* text;
};

// The texts, byte for byte, as the shared table of system texts gives them.
inline const TextRow kSystemTexts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {21, "The device is not ready."},
    {22, "The device does not recognize the command."},
    {23, "Data error (cyclic redundancy check)."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {50, "The request is not supported."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {121, "The semaphore timeout period has expired."},
    {122, "The data area passed to a system call is too small."},
    {170, "The requested resource is in use."},
    {995,
     "The I/O operation has been aborted because of either a thread exit or an application "
     "request."},
    {996, "Overlapped I/O event is not in a signaled state."},
    {997, "Overlapped I/O operation is in progress."},
    {1117, "The request could not be performed because of an I/O device error."},
    {1167, "The device is not connected."},
    {1400, "Invalid window handle."},
    {1444, "Invalid thread identifier."},
    {1460, "This operation returned because the timeout period expired."},
    {1816, "Not enough quota is available to process this command."},
};

// The sublanguage sits above the ten bits of the primary language: (1 << 10) | 9 gives 0x0409.
// Naming the language, where 0 would leave the choice to the system, keeps the expected texts
// independent of the user's settings.
inline constexpr DWORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

}  // namespace quorvant::test
