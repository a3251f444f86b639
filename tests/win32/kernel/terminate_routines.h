// What the TerminateThread tests' threads run: each stops somewhere it will not leave on its own,
// or ends itself, and counts in g_returned any return from where it should never return.
#pragma once

#include <windows.h>

#include <atomic>

namespace quorvant::test {

// What an abandoned thread works on. Tests free it right after TerminateThread, as an owner
// would free its worker: the parked thread must never come back to touch it.
struct Work {
  HANDLE event = nullptr;
  HANDLE self = nullptr;
  std::atomic<bool> go{false};
  std::atomic<bool> started{false};
};

// Set by a thread that returned from a call it should never have returned from; static so that
// writing it is harmless even when the test has gone.
inline std::atomic<int> g_returned{0};

inline DWORD WINAPI waits_forever(LPVOID parameter) {
  auto* work = static_cast<Work*>(parameter);
  work->started = true;
  WaitForSingleObject(work->event, INFINITE);
  ++g_returned;
  return 0;
}

inline DWORD WINAPI waits_with_time_out(LPVOID parameter) {
  auto* work = static_cast<Work*>(parameter);
  work->started = true;
  HANDLE handles[] = {work->event, work->event};
  WaitForMultipleObjects(2, handles, FALSE, 60000);
  ++g_returned;
  return 0;
}

inline DWORD WINAPI sleeps_forever(LPVOID parameter) {
  static_cast<Work*>(parameter)->started = true;
  Sleep(INFINITE);
  ++g_returned;
  return 0;
}

// Busy in its own code when terminated, then meets the layer.
inline DWORD WINAPI computes_then_sleeps(LPVOID parameter) {
  auto* work = static_cast<Work*>(parameter);
  work->started = true;
  while (!work->go) {
  }
  Sleep(1);
  ++g_returned;
  return 0;
}

inline DWORD WINAPI pumps_messages(LPVOID parameter) {
  auto* work = static_cast<Work*>(parameter);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  work->started = true;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
  }
  ++g_returned;
  return 0;
}

inline DWORD WINAPI waits_for_messages_or_stop(LPVOID parameter) {
  auto* work = static_cast<Work*>(parameter);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  work->started = true;
  MsgWaitForMultipleObjects(1, &work->event, FALSE, INFINITE, 0xFF);
  ++g_returned;
  return 0;
}

inline DWORD WINAPI terminates_itself(LPVOID parameter) {
  auto* work = static_cast<Work*>(parameter);
  TerminateThread(work->self, 5);
  ++g_returned;
  return 0;
}

}  // namespace quorvant::test
