// A kernel object handle that a worker thread made and must close: closed by Close() at the
// point the thread's flow says, or by the destructor on any path that skips that point.
#pragma once

#include <windows.h>

class TOwnedHandle {
 public:
  TOwnedHandle() = default;
  explicit TOwnedHandle(HANDLE Handle) : FHandle(Handle) {}
  ~TOwnedHandle() { Close(); }
  TOwnedHandle(const TOwnedHandle&) = delete;
  TOwnedHandle& operator=(const TOwnedHandle&) = delete;

  HANDLE Get() const { return FHandle; }
  explicit operator bool() const { return FHandle != nullptr; }

  // Takes Handle in place of the one held, which is closed first.
  void Reset(HANDLE Handle) {
    Close();
    FHandle = Handle;
  }

  // Closes the handle if one is held; a handle that was never made is skipped.
  void Close() {
    if (FHandle != nullptr) {
      CloseHandle(FHandle);
      FHandle = nullptr;
    }
  }

 private:
  HANDLE FHandle = nullptr;
};
