// The private messages between TSerialLink and its two workers, and the memory blocks they carry.
//
// A hand-over block is a LocalAlloc(LPTR, ...) allocation (fixed, zero-filled) released with
// LocalFree. It holds its bytes followed by at least one zero byte, so a receiver may read it as
// zero-terminated text. It belongs to exactly one side at a time: to the thread that allocated it
// until PostMessageA/PostThreadMessageA has succeeded, to the receiver from then on. A sender
// whose post fails still owns the block and must release it (or keep it) itself.
#pragma once

#include <windows.h>

// Read worker -> owner, posted to the hidden window FNotifyWnd.
//   wParam: byte count n of the block's contents (the owner uses its low 16 bits);
//   lParam: the block. For bytes read from the device: n + 1 bytes, the n bytes and a 0. For a
//   line-error description: a 256-byte block, the n characters of the text and a 0.
//   Released by TSerialLink::CommWndProc right after OnReceiveData has returned, also when no
//   handler is assigned.
constexpr UINT UM_COMMDATA = WM_USER + 1;

// Either worker -> owner, posted to FNotifyWnd when the worker gives up on the device.
//   wParam 0, lParam 0, no block.
constexpr UINT UM_COMMHANGUP = WM_USER + 2;

// Owner -> write worker, posted with PostThreadMessageA to the worker's thread id (no window).
// The same number as UM_COMMDATA: the two never meet, one goes to a thread queue and the other
// to the hidden window.
//   wParam: byte count n, 0 to 65535;
//   lParam: a block of n + 1 bytes, the n bytes to write and a 0.
//   Released by the write worker once it has tried to write it (written or not), or unwritten
//   when the stop event is already set when it takes the request.
constexpr UINT UM_COMMWRITE = WM_USER + 1;
