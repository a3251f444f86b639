// The utility-window service: a hidden Win32 window whose procedure is a method bound to an
// object (components use it to receive messages posted by their worker threads).
#pragma once

#include <windows.h>

#include <functional>

struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

using TWndMethod = std::function<void(TMessage&)>;

// Creates a hidden window owned by the calling thread: messages posted to it are dispatched by
// that thread's message loop (the application's, on the main thread) to Method, with Result
// preset to 0. An exception that leaves Method goes to the application's default exception
// handling. Returns null, with the thread's last error set, when the window cannot be created.
HWND AllocateHWnd(TWndMethod Method);
// Destroys a window AllocateHWnd made, on its owner thread; messages still queued for it are
// dropped. Null is ignored.
void DeallocateHWnd(HWND Wnd);
