// A handle on anything CreateFileA opens that is not a terminal: a regular file, a pipe, a
// character device such as /dev/null. Reads and writes are synchronous and complete at once;
// given an OVERLAPPED, a regular file is read or written at its offset and the request is
// reported complete in it (its event set), as Win32 does for a request that ends at once.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "posix/terminal.h"
#include "posix/unique_fd.h"
#include "serial/file.h"

namespace win32::serial {

class PlainFile final : public File {
 public:
  // Opens `path` as CreateFileA's access and disposition say; null with the last error set.
  static std::shared_ptr<PlainFile> open(const std::string& path, DWORD access, DWORD disposition);

  DWORD type() override;
  BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
  BOOL write(const void* data, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
  // Every request has ended by the time its call returns: this only reads its OVERLAPPED.
  BOOL overlapped_result(OVERLAPPED* overlapped, DWORD* done, BOOL wait) override;
  void on_close() override;

 private:
  PlainFile(sys::UniqueFd fd, sys::FileKind kind) : fd_(std::move(fd)), kind_(kind) {}
  BOOL complete(const sys::Result<std::size_t>& result, DWORD* done, OVERLAPPED* overlapped);

  sys::UniqueFd fd_;  // closed when the handle is, or with the object
  const sys::FileKind kind_;
};

}  // namespace win32::serial
