// The Win32 file and communications functions. Each gives a fault armed by a test its chance
// (win32ext::fail_next, by the function's name), finds the File behind its handle and makes one
// call on it: a port (SerialFile) or a plain file (PlainFile) does the rest.
#include <windows.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "faults.h"
#include "kernel/object.h"
#include "portmap/com_state.h"
#include "posix/terminal.h"
#include "serial/device_provider.h"
#include "serial/file.h"
#include "serial/plain_file.h"
#include "serial/serial_file.h"
#include "serial/terminal_device.h"
#include <win32ext/port_map.h>

namespace {

using win32::serial::File;
using win32::serial::PlainFile;
using win32::serial::SerialFile;

bool injected(const char* function) {
  auto fault = win32::faults::next(function);
  if (fault)
    SetLastError(fault->code);
  return fault.has_value();
}

// The file behind a handle, or null with the last error set (the armed fault's, or
// ERROR_INVALID_HANDLE).
std::shared_ptr<File> file(HANDLE handle, const char* function) {
  if (injected(function))
    return nullptr;
  auto found = win32::kernel::lookup_as<File>(handle);
  if (!found)
    SetLastError(ERROR_INVALID_HANDLE);
  return found;
}

// A port request may wait, and TerminateThread wakes a thread out of that wait: a terminated
// thread parks here rather than return into code its owner has given up.
BOOL unless_terminated(BOOL result) {
  win32::kernel::park_if_terminated();
  return result;
}

// Null means the open failed. The last error is left untouched here, so whatever the opener
// recorded is what the caller of CreateFileA sees.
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
  const unsigned long number = com ? win32ext::com_port_number(lpFileName) : 0;
  const std::string com_name = "COM" + std::to_string(number);
  // Why a COM name failed is kept for the person who asks (com_open_failure); an open clears it.
  const auto refused = [number](DWORD error, std::optional<win32ext::ComNameState> why) {
    if (number != 0 && why)
      win32::portmap::record_open_failure(number, std::move(*why));
    else if (number != 0)
      win32::portmap::forget_open_failure(number);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  };
  const auto opened = [number](HANDLE handle) {
    if (number != 0 && handle != INVALID_HANDLE_VALUE)
      win32::portmap::forget_open_failure(number);
    return handle;
  };
  if (com && com->device.empty()) {
    // Neither a link nor a device has that number.
    return refused(ERROR_FILE_NOT_FOUND, win32::portmap::nothing_behind(com_name, *com));
  }
  const std::string path = com ? com->device : std::string(lpFileName);

  if (auto provided = win32::serial::open_provided(path)) {
    if (provided->device == nullptr)
      return refused(provided->error, std::nullopt);
    return opened(open_port(std::move(provided->device), provided->initial, dwFlagsAndAttributes));
  }

  auto kind = win32::sys::path_kind(path);
  if (!kind && com) {
    // A COM name that resolves to nothing there.
    return refused(ERROR_FILE_NOT_FOUND, win32::portmap::unreachable(com_name, *com, kind.error()));
  }
  if (kind && kind.value() == win32::sys::FileKind::kCharDevice) {
    auto terminal = win32::serial::TerminalDevice::open(path);
    if (terminal.device != nullptr) {
      return opened(open_port(std::move(terminal.device), terminal.initial, dwFlagsAndAttributes));
    }
    if (!terminal.not_a_terminal)
      return refused(terminal.error, std::move(terminal.refusal));
  }
  return opened(insert_object(PlainFile::open(path, dwDesiredAccess, dwCreationDisposition)));
}

DWORD WINAPI GetFileType(HANDLE hFile) {
  auto f = file(hFile, "GetFileType");
  return f ? f->type() : FILE_TYPE_UNKNOWN;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  win32::kernel::park_if_terminated();
  auto f = file(hFile, "ReadFile");
  return f ? unless_terminated(
                 f->read(lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped))
           : FALSE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  win32::kernel::park_if_terminated();
  auto f = file(hFile, "WriteFile");
  return f ? unless_terminated(
                 f->write(lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped))
           : FALSE;
}

BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                                LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
  win32::kernel::park_if_terminated();
  auto f = file(hFile, "GetOverlappedResult");
  return f ? unless_terminated(
                 f->overlapped_result(lpOverlapped, lpNumberOfBytesTransferred, bWait))
           : FALSE;
}

BOOL WINAPI CancelIo(HANDLE hFile) {
  auto f = file(hFile, "CancelIo");
  return f ? f->cancel_io() : FALSE;
}

BOOL WINAPI GetCommState(HANDLE hFile, LPDCB lpDCB) {
  auto f = file(hFile, "GetCommState");
  return f ? f->get_state(lpDCB) : FALSE;
}

BOOL WINAPI SetCommState(HANDLE hFile, LPDCB lpDCB) {
  auto f = file(hFile, "SetCommState");
  return f ? f->set_state(lpDCB) : FALSE;
}

BOOL WINAPI GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  auto f = file(hFile, "GetCommTimeouts");
  return f ? f->get_timeouts(lpCommTimeouts) : FALSE;
}

BOOL WINAPI SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  auto f = file(hFile, "SetCommTimeouts");
  return f ? f->set_timeouts(lpCommTimeouts) : FALSE;
}

BOOL WINAPI GetCommMask(HANDLE hFile, LPDWORD lpEvtMask) {
  auto f = file(hFile, "GetCommMask");
  return f ? f->get_mask(lpEvtMask) : FALSE;
}

BOOL WINAPI SetCommMask(HANDLE hFile, DWORD dwEvtMask) {
  auto f = file(hFile, "SetCommMask");
  return f ? f->set_mask(dwEvtMask) : FALSE;
}

BOOL WINAPI SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
  auto f = file(hFile, "SetupComm");
  return f ? f->setup(dwInQueue, dwOutQueue) : FALSE;
}

BOOL WINAPI WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped) {
  win32::kernel::park_if_terminated();
  auto f = file(hFile, "WaitCommEvent");
  return f ? unless_terminated(f->wait_event(lpEvtMask, lpOverlapped)) : FALSE;
}

BOOL WINAPI ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
  auto f = file(hFile, "ClearCommError");
  return f ? f->clear_error(lpErrors, lpStat) : FALSE;
}

BOOL WINAPI PurgeComm(HANDLE hFile, DWORD dwFlags) {
  auto f = file(hFile, "PurgeComm");
  return f ? f->purge(dwFlags) : FALSE;
}
