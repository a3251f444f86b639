// Window classes and message-only windows.
#include "faults.h"
#include "kernel/thread_state.h"
#include "messages/window_registry.h"
#include "posix/system.h"

namespace {

// Gives back 0 as an LRESULT, which the callers cast to their own failure value: FALSE, atom 0 or
// thread id 0.
LRESULT fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Calls the procedure the window has now (a handler of the message before may have replaced it);
// 0 for a window that has gone meanwhile.
LRESULT send(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const auto window = win32::messages::find_window(hwnd);
  return window ? window->proc(hwnd, message, wparam, lparam) : 0;
}

}  // namespace

unsigned short WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
  if (lpWndClass == nullptr)
    return static_cast<unsigned short>(fail(ERROR_INVALID_PARAMETER));
  DWORD error = ERROR_SUCCESS;
  // The registry writes the error only on failure, and the last error is set only then, so a
  // successful registration leaves it untouched.
  const unsigned short atom = win32::messages::register_class(*lpWndClass, &error);
  if (atom == 0)
    SetLastError(error);
  return atom;
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam) {
  if (auto fault = win32::faults::next("CreateWindowExA")) {
    SetLastError(fault->code);
    return nullptr;
  }
  DWORD error = ERROR_SUCCESS;
  HWND hwnd = win32::messages::create_window(lpClassName, &error);
  if (hwnd == nullptr) {
    SetLastError(error);
    return nullptr;
  }
  // The procedure sees its window made before the call returns, and may refuse it: FALSE for
  // WM_NCCREATE, -1 for WM_CREATE (which destroys it as DestroyWindow does).
  CREATESTRUCTA create{lpParam,
                       hInstance,
                       hMenu,
                       hWndParent,
                       nHeight,
                       nWidth,
                       Y,
                       X,
                       static_cast<LONG>(dwStyle),
                       lpWindowName,
                       lpClassName,
                       dwExStyle};
  if (send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == FALSE) {
    win32::messages::remove_window(hwnd);
    return nullptr;
  }
  RECT area{X, Y, X + nWidth, Y + nHeight};
  send(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&area));
  if (send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
  auto window = win32::messages::find_window(hWnd);
  if (!window)
    return static_cast<BOOL>(fail(ERROR_INVALID_WINDOW_HANDLE));
  if (window->owner != GetCurrentThreadId())
    return static_cast<BOOL>(fail(ERROR_ACCESS_DENIED));
  send(hWnd, WM_DESTROY, 0, 0);
  send(hWnd, WM_NCDESTROY, 0, 0);
  win32::messages::remove_window(hWnd);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
  return win32::messages::find_window(hWnd) ? TRUE : FALSE;
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  if (Msg == WM_NCCREATE)
    return TRUE;  // creation goes on
  if (Msg == WM_CLOSE)
    DestroyWindow(hWnd);
  return 0;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  if (!win32::messages::find_window(hWnd))
    return fail(ERROR_INVALID_WINDOW_HANDLE);
  // Win32 leaves the last error alone on success; a caller tells a previous value of 0 from a
  // failure by clearing it first.
  switch (nIndex) {
    case GWLP_WNDPROC: {
      // DestroyWindow and SendMessageA call the stored procedure without checking it, so null must
      // never get into the record.
      if (dwNewLong == 0)
        return fail(ERROR_INVALID_PARAMETER);
      auto previous = win32::messages::exchange_proc(hWnd, reinterpret_cast<WNDPROC>(dwNewLong));
      // The lookup above and this exchange lock the registry separately. Another thread may remove
      // the window in between, and an empty result then reports the same invalid handle.
      return previous ? reinterpret_cast<LONG_PTR>(*previous) : fail(ERROR_INVALID_WINDOW_HANDLE);
    }
    case GWLP_USERDATA: {
      auto previous = win32::messages::exchange_user_data(hWnd, dwNewLong);
      return previous ? *previous : fail(ERROR_INVALID_WINDOW_HANDLE);
    }
    default:
      return fail(ERROR_INVALID_INDEX);
  }
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) {
  auto window = win32::messages::find_window(hWnd);
  if (!window)
    return fail(ERROR_INVALID_WINDOW_HANDLE);
  switch (nIndex) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_USERDATA:
      return window->user_data;
    default:
      return fail(ERROR_INVALID_INDEX);
  }
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  auto window = win32::messages::find_window(hWnd);
  if (!window)
    return static_cast<DWORD>(fail(ERROR_INVALID_WINDOW_HANDLE));
  // The process id is optional, and is written only once the window is known to exist.
  if (lpdwProcessId != nullptr)
    *lpdwProcessId = win32::sys::current_process_id();
  return window->owner;
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  auto window = win32::messages::find_window(hWnd);
  if (!window)
    return fail(ERROR_INVALID_WINDOW_HANDLE);
  // Sending across threads would need the receiver's loop to run our call; nothing here needs it.
  if (window->owner != GetCurrentThreadId())
    return fail(ERROR_NOT_SUPPORTED);
  // The procedure runs directly on the caller's stack, bypassing the queue, and its result is
  // returned unchanged.
  return window->proc(hWnd, Msg, wParam, lParam);
}
