// The one mapping from errno to a Win32 error code, for every call of the layer, and the one way
// a failed call is told on the debug output. Where one errno
// has several Win32 readings, the one chosen is the reading for the devices and files this
// layer opens, so that each failure the Win32 side sees has the text a Windows user would read.
#include "posix/system.h"

#include <string>
#include <system_error>

namespace win32::sys {

void report_failure(std::string_view where, std::string_view call, int error) {
  std::string line(where);
  line.append(": ").append(call).append(": ");
  line.append(std::generic_category().message(error)).append("\n");
  OutputDebugStringA(line.c_str());
}

DWORD win32_error_from_errno(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
    case ENODEV:  // a device node with no driver or device behind it
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EBUSY:        // a terminal in exclusive mode (TIOCEXCL) opened by someone else
    case EWOULDBLOCK:  // flock: the device's lock is held by another open
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOTTY:
    case EOPNOTSUPP:
      return ERROR_NOT_SUPPORTED;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    // A serial device that has gone: the far end of a pseudo-terminal closed (the layer reports
    // that hang-up as ENXIO), an unplugged USB adapter (EIO or ENXIO), a UART that is not there
    // (EIO when /dev/ttyS1 has no hardware behind it).
    case ENXIO:
    case EIO:
      return ERROR_DEVICE_NOT_CONNECTED;
    case ETIMEDOUT:
      return ERROR_SEM_TIMEOUT;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace win32::sys
