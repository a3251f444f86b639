// What the thread tests' threads run, and the state they share with the test.
#pragma once

#include <windows.h>

#include <atomic>

namespace quorvant::test {

struct Shared {
  HANDLE event = nullptr;  // what the thread waits on, or sets
  HANDLE self = nullptr;   // the thread's own handle, for tests that need it
  DWORD seen_id = 0;       // GetCurrentThreadId() inside the thread
  std::atomic<bool> ran{false};
  std::atomic<bool> go{false};
  std::atomic<bool> returned{false};  // set by code after a call that should never return
  DWORD result = 0;
};

inline DWORD WINAPI return_seven(LPVOID parameter) {
  auto* shared = static_cast<Shared*>(parameter);
  shared->seen_id = GetCurrentThreadId();
  shared->ran = true;
  return 7;
}

inline DWORD WINAPI wait_for_event(LPVOID parameter) {
  auto* shared = static_cast<Shared*>(parameter);
  shared->result = WaitForSingleObject(shared->event, INFINITE);
  shared->returned = true;
  return 1;
}

}  // namespace quorvant::test
