// The Win32 file and communications functions. Each finds the object behind its handle, gives a
// fault armed by a test its chance (win32ext::fail_next, by the function's name), and hands the
// call on to the port (SerialFile) or the plain file (PlainFile).
#include <windows.h>

#include <memory>
#include <string>

#include "faults.h"
#include "kernel/object.h"
#include "posix/terminal.h"
#include "serial/device_provider.h"
#include "serial/plain_file.h"
#include "serial/serial_file.h"
#include "serial/terminal_device.h"
#include <win32ext/port_map.h>

namespace {

using win32::serial::PlainFile;
using win32::serial::SerialFile;

bool injected(const char* function) {
  auto fault = win32::faults::next(function);
  if (fault)
    SetLastError(fault->code);
  return fault.has_value();
}

std::shared_ptr<SerialFile> port(HANDLE handle, const char* function) {
  if (injected(function))
    return nullptr;
  auto file = win32::kernel::lookup_as<SerialFile>(handle);
  if (!file)
    SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

// A port request may wait, and TerminateThread wakes a thread out of that wait: a terminated
// thread parks here rather than return into code its owner has given up.
BOOL unless_terminated(BOOL result) {
  win32::kernel::park_if_terminated();
  return result;
}

HANDLE insert_object(std::shared_ptr<win32::kernel::Object> object) {
  if (object == nullptr)
    return INVALID_HANDLE_VALUE;
  return win32::kernel::insert(std::move(object));
}

HANDLE open_port(std::unique_ptr<win32::serial::Device> device, const DCB& initial, DWORD flags) {
  return insert_object(SerialFile::start(std::move(device), initial, flags & FILE_FLAG_OVERLAPPED));
}

}  // namespace

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                          LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                          HANDLE /*hTemplateFile*/) {
  if (injected("CreateFileA"))
    return INVALID_HANDLE_VALUE;
  if (lpFileName == nullptr || *lpFileName == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Ports are always opened exclusively, whatever the share mode says: Win32 requires share
  // mode 0 for communications devices.
  const auto com = win32ext::resolve_com_name(lpFileName);
  if (com && com->device.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);  // neither a link nor a device has that number
    return INVALID_HANDLE_VALUE;
  }
  const std::string path = com ? com->device : std::string(lpFileName);

  if (auto provided = win32::serial::open_provided(path)) {
    if (provided->device == nullptr) {
      SetLastError(provided->error);
      return INVALID_HANDLE_VALUE;
    }
    return open_port(std::move(provided->device), provided->initial, dwFlagsAndAttributes);
  }

  auto kind = win32::sys::path_kind(path);
  if (!kind && com) {
    SetLastError(ERROR_FILE_NOT_FOUND);  // a COM name that resolves to nothing
    return INVALID_HANDLE_VALUE;
  }
  if (kind && kind.value() == win32::sys::FileKind::kCharDevice) {
    auto opened = win32::serial::TerminalDevice::open(path);
    if (opened.device != nullptr) {
      return open_port(std::move(opened.device), opened.initial, dwFlagsAndAttributes);
    }
    if (!opened.not_a_terminal) {
      SetLastError(opened.error);
      return INVALID_HANDLE_VALUE;
    }
  }
  return insert_object(PlainFile::open(path, dwDesiredAccess, dwCreationDisposition));
}

DWORD WINAPI GetFileType(HANDLE hFile) {
  auto object = win32::kernel::lookup(hFile);
  if (auto p = std::dynamic_pointer_cast<SerialFile>(object)) {
    p->note("GetFileType");
    SetLastError(NO_ERROR);
    return FILE_TYPE_CHAR;
  }
  if (auto file = std::dynamic_pointer_cast<PlainFile>(object)) {
    SetLastError(NO_ERROR);
    return file->type();
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FILE_TYPE_UNKNOWN;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  win32::kernel::park_if_terminated();
  if (injected("ReadFile"))
    return FALSE;
  auto object = win32::kernel::lookup(hFile);
  if (auto p = std::dynamic_pointer_cast<SerialFile>(object)) {
    return unless_terminated(
        p->read(lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped));
  }
  if (auto file = std::dynamic_pointer_cast<PlainFile>(object)) {
    return file->read(lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  win32::kernel::park_if_terminated();
  if (injected("WriteFile"))
    return FALSE;
  auto object = win32::kernel::lookup(hFile);
  if (auto p = std::dynamic_pointer_cast<SerialFile>(object)) {
    return unless_terminated(
        p->write(lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped));
  }
  if (auto file = std::dynamic_pointer_cast<PlainFile>(object)) {
    return file->write(lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                                LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
  win32::kernel::park_if_terminated();
  if (injected("GetOverlappedResult"))
    return FALSE;
  auto object = win32::kernel::lookup(hFile);
  if (auto p = std::dynamic_pointer_cast<SerialFile>(object))
    return unless_terminated(p->overlapped_result(lpOverlapped, lpNumberOfBytesTransferred, bWait));
  if (std::dynamic_pointer_cast<PlainFile>(object) && lpOverlapped != nullptr) {
    // Plain files complete every request at once.
    const ULONG_PTR status = lpOverlapped->Internal;
    if (lpNumberOfBytesTransferred != nullptr) {
      *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
    }
    if (status == 0)
      return TRUE;
    SetLastError(static_cast<DWORD>(status & ~win32::serial::kFailedStatus));
    return FALSE;
  }
  SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL WINAPI CancelIo(HANDLE hFile) {
  auto p = port(hFile, "CancelIo");
  return p ? p->cancel_io() : FALSE;
}

BOOL WINAPI GetCommState(HANDLE hFile, LPDCB lpDCB) {
  auto p = port(hFile, "GetCommState");
  return p ? p->get_state(lpDCB) : FALSE;
}

BOOL WINAPI SetCommState(HANDLE hFile, LPDCB lpDCB) {
  auto p = port(hFile, "SetCommState");
  return p ? p->set_state(lpDCB) : FALSE;
}

BOOL WINAPI GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  auto p = port(hFile, "GetCommTimeouts");
  return p ? p->get_timeouts(lpCommTimeouts) : FALSE;
}

BOOL WINAPI SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  auto p = port(hFile, "SetCommTimeouts");
  return p ? p->set_timeouts(lpCommTimeouts) : FALSE;
}

BOOL WINAPI GetCommMask(HANDLE hFile, LPDWORD lpEvtMask) {
  auto p = port(hFile, "GetCommMask");
  return p ? p->get_mask(lpEvtMask) : FALSE;
}

BOOL WINAPI SetCommMask(HANDLE hFile, DWORD dwEvtMask) {
  auto p = port(hFile, "SetCommMask");
  return p ? p->set_mask(dwEvtMask) : FALSE;
}

BOOL WINAPI SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
  auto p = port(hFile, "SetupComm");
  return p ? p->setup(dwInQueue, dwOutQueue) : FALSE;
}

BOOL WINAPI WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped) {
  win32::kernel::park_if_terminated();
  auto p = port(hFile, "WaitCommEvent");
  return p ? unless_terminated(p->wait_event(lpEvtMask, lpOverlapped)) : FALSE;
}

BOOL WINAPI ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
  auto p = port(hFile, "ClearCommError");
  return p ? p->clear_error(lpErrors, lpStat) : FALSE;
}

BOOL WINAPI PurgeComm(HANDLE hFile, DWORD dwFlags) {
  auto p = port(hFile, "PurgeComm");
  return p ? p->purge(dwFlags) : FALSE;
}
