// What CreateFileA hands out: a port (SerialFile) or anything else it opens (PlainFile). Each
// Win32 file function finds the File behind its handle and makes one call on it; what a kind of
// file does not do fails as Win32 fails that call on a handle of the wrong kind.
//
// A request's OVERLAPPED says where the request stands, the same way for every kind: Internal
// holds STATUS_PENDING while it runs, 0 once it has succeeded and kFailedStatus | code once it
// failed with a Win32 code; InternalHigh holds the bytes it moved. The file writes both when the
// request starts and when it ends (a port under its lock), and GetOverlappedResult reads them
// back through ended_result, the one place that turns them into the call's answer.
#pragma once

#include <windows.h>

#include "kernel/object.h"

namespace win32::serial {

inline constexpr ULONG_PTR kFailedStatus = 0xE0000000;

void start_overlapped(OVERLAPPED* overlapped);
void end_overlapped(OVERLAPPED* overlapped, DWORD done, DWORD error);
bool is_pending(const OVERLAPPED* overlapped);
// What an ended request's OVERLAPPED says, as GetOverlappedResult returns it (the last error set
// on failure).
BOOL ended_result(const OVERLAPPED* overlapped, DWORD* done);

class File : public kernel::Object {
 public:
  // GetFileType.
  virtual DWORD type() = 0;
  virtual BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) = 0;
  virtual BOOL write(const void* data, DWORD size, DWORD* done, OVERLAPPED* overlapped) = 0;
  virtual BOOL overlapped_result(OVERLAPPED* overlapped, DWORD* done, BOOL wait) = 0;

  // The communications calls, and CancelIo, which only a port has requests for.
  virtual BOOL cancel_io() { return not_a_port(); }
  virtual BOOL wait_event(DWORD* /*event_word*/, OVERLAPPED* /*overlapped*/) {
    return not_a_port();
  }
  virtual BOOL purge(DWORD /*flags*/) { return not_a_port(); }
  virtual BOOL clear_error(DWORD* /*errors*/, COMSTAT* /*stat*/) { return not_a_port(); }
  virtual BOOL get_state(DCB* /*dcb*/) { return not_a_port(); }
  virtual BOOL set_state(const DCB* /*dcb*/) { return not_a_port(); }
  virtual BOOL get_timeouts(COMMTIMEOUTS* /*timeouts*/) { return not_a_port(); }
  virtual BOOL set_timeouts(const COMMTIMEOUTS* /*timeouts*/) { return not_a_port(); }
  virtual BOOL get_mask(DWORD* /*mask*/) { return not_a_port(); }
  virtual BOOL set_mask(DWORD /*mask*/) { return not_a_port(); }
  virtual BOOL setup(DWORD /*in_queue*/, DWORD /*out_queue*/) { return not_a_port(); }

 private:
  static BOOL not_a_port();
};

}  // namespace win32::serial
