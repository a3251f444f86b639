/*
 * Opens a path with flags translated from the Win32 access and disposition, then carries out each
 * read or write within its own call. Both choose between positioned and sequential I/O and hand
 * the outcome to one shared step, which fills in the byte count, the OVERLAPPED and its event, so
 * a later result query has nothing to wait for. Once the handle is closed the descriptor is gone,
 * and reads and writes fail with ERROR_INVALID_HANDLE.
 */
#include "serial/plain_file.h"

#include <fcntl.h>

namespace win32::serial {
namespace {

// The high half is widened before the shift, so offsets past 4 GB survive: OffsetHigh 1 with
// Offset 16 gives 4294967312.
long long offset_of(const OVERLAPPED* overlapped) {
  return static_cast<long long>((std::uint64_t{overlapped->u.s.OffsetHigh} << 32) |
                                overlapped->u.s.Offset);
}

}  // namespace

std::shared_ptr<PlainFile> PlainFile::open(const std::string& path, DWORD access,
                                           DWORD disposition) {
  int flags = O_CLOEXEC | O_NOCTTY;
  const bool reads = access & GENERIC_READ;
  const bool writes = access & GENERIC_WRITE;
  // Access with neither GENERIC_READ nor GENERIC_WRITE still needs a mode here, and gets
  // read-only.
  flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW:
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      flags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      flags |= O_TRUNC;
      break;
    case OPEN_EXISTING:
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
  auto fd = sys::open_path(path, flags);
  if (!fd) {
    if (fd.error() != ENOENT)  // nothing by that name: the code says all there is
      sys::report_failure("CreateFileA: " + path, fd);
    sys::fail_with(fd);
    return nullptr;
  }
  sys::UniqueFd owned(fd.value());
  auto kind = sys::file_kind(owned.get());
  return std::shared_ptr<PlainFile>(
      new PlainFile(std::move(owned), kind ? kind.value() : sys::FileKind::kOther));
}

void PlainFile::on_close() {
  fd_.reset();
}

DWORD PlainFile::type() {
  // FILE_TYPE_UNKNOWN is also GetFileType's failure value; a cleared last error tells the caller
  // that the call itself succeeded.
  SetLastError(NO_ERROR);
  switch (kind_) {
    case sys::FileKind::kRegular:
      return FILE_TYPE_DISK;
    case sys::FileKind::kPipe:
      return FILE_TYPE_PIPE;
    case sys::FileKind::kTerminal:
    case sys::FileKind::kCharDevice:
      return FILE_TYPE_CHAR;
    default:
      return FILE_TYPE_UNKNOWN;
  }
}

BOOL PlainFile::complete(const sys::Result<std::size_t>& result, DWORD* done,
                         OVERLAPPED* overlapped) {
  const DWORD count = result ? static_cast<DWORD>(result.value()) : 0;
  if (done != nullptr)
    *done = count;
  if (overlapped != nullptr) {
    // The result is stored before the event is set, so a thread the event wakes finds the request
    // ended.
    end_overlapped(overlapped, count, result ? 0 : sys::win32_error_from_errno(result.error()));
    if (overlapped->hEvent != nullptr)
      kernel::set_event(overlapped->hEvent);
  }
  if (!result)
    return sys::fail_with(result);
  return TRUE;
}

BOOL PlainFile::overlapped_result(OVERLAPPED* overlapped, DWORD* done, BOOL /*wait*/) {
  if (overlapped == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ended_result(overlapped, done);
}

BOOL PlainFile::read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) {
  if (!fd_.valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Only a regular file has positions; for other kinds the OVERLAPPED's offset is ignored.
  if (overlapped != nullptr && kind_ == sys::FileKind::kRegular) {
    return complete(sys::read_at(fd_.get(), buffer, size, offset_of(overlapped)), done, overlapped);
  }
  return complete(sys::read_some(fd_.get(), buffer, size), done, overlapped);
}

BOOL PlainFile::write(const void* data, DWORD size, DWORD* done, OVERLAPPED* overlapped) {
  if (!fd_.valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (overlapped != nullptr && kind_ == sys::FileKind::kRegular) {
    return complete(sys::write_at(fd_.get(), data, size, offset_of(overlapped)), done, overlapped);
  }
  return complete(sys::write_some(fd_.get(), data, size), done, overlapped);
}

}  // namespace win32::serial
