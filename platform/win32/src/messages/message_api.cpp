// Posting, peeking, getting and dispatching messages, and the wait that includes the queue.
#include "faults.h"
#include "kernel/thread_state.h"
#include "messages/queue_registry.h"
#include "messages/window_registry.h"

namespace {

using win32::messages::Filter;
using win32::messages::make_message;
using win32::messages::MessageQueue;

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Null and HWND(-1) are filter values rather than windows, so they pass without a lookup; another
// handle passes only while the registry holds it.
bool valid_filter_window(HWND hwnd) {
  return hwnd == nullptr || hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) ||
         win32::messages::find_window(hwnd).has_value();
}

// Waits on the calling thread's queue and `objects` (which come first), the queue counting as
// signalled for input of `wake_mask` that `filter` lets through. The index of the object, or
// objects.size() for the queue, or WAIT_TIMEOUT.
DWORD wait_with_queue(win32::kernel::Waitables& objects, MessageQueue& queue, DWORD wake_mask,
                      const Filter& filter, DWORD milliseconds) {
  // The mask and filter must be in place before the wait starts, because the queue judges itself
  // signalled by them; they stay set until the next call.
  queue.set_wait(wake_mask, filter);
  // Added last, so the queue's index equals the number of handles before it: with two handles they
  // are 0 and 1 and the queue is 2.
  objects.add(&queue);
  return win32::kernel::wait_for(objects.all(), milliseconds);
}

}  // namespace

BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (auto fault = win32::faults::next("PostThreadMessageA"))
    return fail(fault->code);
  const DWORD error =
      win32::messages::post_to_thread(idThread, make_message(nullptr, Msg, wParam, lParam));
  return error == ERROR_SUCCESS ? TRUE : fail(error);
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (auto fault = win32::faults::next("PostMessageA"))
    return fail(fault->code);
  // Win32: with no window, a thread message to the caller.
  std::shared_ptr<MessageQueue> queue =
      hWnd == nullptr ? win32::messages::current_queue() : win32::messages::queue_of_window(hWnd);
  // Null means the window is unknown or its owner's queue no longer exists; current_queue() itself
  // does not return null.
  if (queue == nullptr)
    return fail(ERROR_INVALID_WINDOW_HANDLE);
  DWORD error = queue->post(make_message(hWnd, Msg, wParam, lParam));
  // The owner has ended: its windows are gone with it.
  if (error == ERROR_INVALID_THREAD_ID)
    error = ERROR_INVALID_WINDOW_HANDLE;
  return error == ERROR_SUCCESS ? TRUE : fail(error);
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
  win32::kernel::park_if_terminated();
  if (lpMsg == nullptr)
    return fail(ERROR_INVALID_PARAMETER);
  if (!valid_filter_window(hWnd))
    return fail(ERROR_INVALID_WINDOW_HANDLE);
  // Takes without waiting, and of the flags only PM_REMOVE is looked at. Finding nothing is not an
  // error, so FALSE then comes without one being set here.
  auto msg = win32::messages::own_queue().take(Filter{hWnd, wMsgFilterMin, wMsgFilterMax},
                                               (wRemoveMsg & PM_REMOVE) != 0);
  if (!msg)
    return FALSE;
  *lpMsg = *msg;
  return TRUE;
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  win32::kernel::park_if_terminated();
  if (lpMsg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // -1 is non-zero, so a loop that only tests for FALSE would go on after a failure.
    return -1;
  }
  if (!valid_filter_window(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  MessageQueue& queue = win32::messages::own_queue();
  const Filter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
  for (;;) {
    if (auto msg = queue.take(filter, true)) {
      *lpMsg = *msg;
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    // Made anew on each pass, since wait_with_queue() adds the queue to it.
    win32::kernel::Waitables none;
    // The wait uses the same filter as take(): if it let more through, a message that take() skips
    // would end each wait at once and the loop would spin.
    wait_with_queue(none, queue, QS_ALLINPUT, filter, INFINITE);
  }
}

void WINAPI PostQuitMessage(int nExitCode) {
  win32::messages::current_queue()->post_quit(nExitCode);
}

BOOL WINAPI TranslateMessage(const MSG* /*lpMsg*/) {
  return FALSE;  // there is no keyboard input to turn into characters
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  if (lpMsg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // take() puts a timer's procedure in lParam. This case comes before the null-window check
  // because a timer without a window has its procedure called too.
  if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
    auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
    proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, lpMsg->time);
    return 0;
  }
  if (lpMsg->hwnd == nullptr)
    return 0;  // a thread message has no procedure to go to
  auto window = win32::messages::find_window(lpMsg->hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // `window` is a copy, so the procedure runs without the registry's lock and may itself create,
  // change or destroy windows.
  return window->proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                       DWORD dwMilliseconds, DWORD dwWakeMask) {
  win32::kernel::park_if_terminated();
  if (auto fault = win32::faults::next("MsgWaitForMultipleObjects"))
    return fault->wait_result();
  // One of the MAXIMUM_WAIT_OBJECTS places (64) is kept for the queue, so at most 63 handles are
  // accepted.
  if (nCount > MAXIMUM_WAIT_OBJECTS - 1 || (nCount > 0 && pHandles == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (fWaitAll) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }
  win32::kernel::Waitables waitables;
  if (!waitables.resolve(std::span(pHandles, nCount))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  auto queue = win32::messages::current_queue();
  const DWORD result = wait_with_queue(waitables, *queue, dwWakeMask, Filter{}, dwMilliseconds);
  // A timeout is passed on as it is; an index is offset, so with two handles WAIT_OBJECT_0 + 2
  // means input in the queue.
  return result == WAIT_TIMEOUT ? WAIT_TIMEOUT : WAIT_OBJECT_0 + result;
}
