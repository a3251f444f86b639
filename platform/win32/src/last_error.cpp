#include <windows.h>

namespace {
// Win32 keeps the last error per thread; so do we.
thread_local DWORD t_last_error = ERROR_SUCCESS;
}  // namespace

DWORD WINAPI GetLastError() {
  return t_last_error;
}

void WINAPI SetLastError(DWORD dwErrCode) {
  t_last_error = dwErrCode;
}
