// Texts as Windows gives them for US English (FormatMessageA, FORMAT_MESSAGE_FROM_SYSTEM). A
// code is added here only together with its documented text.
#include "runtime/system_texts.h"

#include <algorithm>
#include <array>
#include <utility>

namespace win32::runtime {

namespace {

// The row count is part of the type: a new row needs 32 raised to 33, or the compiler refuses the
// extra initializer. A count set too high still compiles and fills the tail with rows of code 0
// and empty text, which stay hidden only because the lookup stops at the ERROR_SUCCESS row first.
constexpr std::array<std::pair<DWORD, std::string_view>, 32> kTexts{{
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_BAD_COMMAND, "The device does not recognize the command."},
    {ERROR_CRC, "Data error (cyclic redundancy check)."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_OPERATION_ABORTED,
     "The I/O operation has been aborted because of either a thread exit or an application "
     "request."},
    {ERROR_IO_INCOMPLETE, "Overlapped I/O event is not in a signaled state."},
    {ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected."},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
    {ERROR_INVALID_THREAD_ID, "Invalid thread identifier."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_NOT_ENOUGH_QUOTA, "Not enough quota is available to process this command."},
}};

}  // namespace

// The view handed out points at a string literal, so it stays valid for the whole run and the
// caller has nothing to free.
std::optional<std::string_view> system_text(DWORD code) {
  // A plain scan in table order, so rows need no sorting, and of two rows with the same code only
  // the first would be found. ERROR_ACCESS_DENIED (5), for example, fails five comparisons and
  // matches the sixth row.
  auto found = std::find_if(kTexts.begin(), kTexts.end(),
                            [code](const auto& entry) { return entry.first == code; });
  // An unlisted code gives nullopt rather than an empty text, so the caller can tell "no text
  // known" from a message.
  if (found == kTexts.end())
    return std::nullopt;
  // Copies only the view, not the characters.
  return found->second;
}

}  // namespace win32::runtime
