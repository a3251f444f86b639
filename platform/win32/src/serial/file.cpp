/*
 * Packs a request's state, byte count and error code into two fields of its OVERLAPPED and unpacks
 * them again. Results are read only after the request has ended: a pending status would come out
 * as a failure.
 */
#include "serial/file.h"

namespace win32::serial {

void start_overlapped(OVERLAPPED* overlapped) {
  overlapped->InternalHigh = 0;
  overlapped->Internal = STATUS_PENDING;
}

void end_overlapped(OVERLAPPED* overlapped, DWORD done, DWORD error) {
  overlapped->InternalHigh = done;
  // Code 5 is stored as 0xE0000005; ended_result masks it back to 5.
  overlapped->Internal = error == 0 ? 0 : (kFailedStatus | error);
}

bool is_pending(const OVERLAPPED* overlapped) {
  return overlapped->Internal == STATUS_PENDING;
}

BOOL ended_result(const OVERLAPPED* overlapped, DWORD* done) {
  if (done != nullptr)
    *done = static_cast<DWORD>(overlapped->InternalHigh);
  if (overlapped->Internal == 0)
    return TRUE;
  SetLastError(static_cast<DWORD>(overlapped->Internal & ~kFailedStatus));
  return FALSE;
}

BOOL File::not_a_port() {
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

}  // namespace win32::serial
