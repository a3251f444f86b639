// What the message tests share: an empty queue to start from, and the fixtures of the wait that
// includes the queue and of the timer tests' window. Each fixture takes its base, so that the
// portable suites stand on GoogleTest's alone and those of our layer on Win32Test (which clears
// any fault a test armed).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

namespace quorvant::test {

// Takes every message waiting in the calling thread's queue.
inline void drain_queue() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// An empty queue, and a manual-reset event nothing sets unless the test does.
template <class Base>
class MsgWaitFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    drain();
    event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  void TearDown() override {
    CloseHandle(event_);
    drain();
    Base::TearDown();
  }
  static void drain() { drain_queue(); }
  HANDLE event_ = nullptr;
};

// Leaves every message to the default procedure (which lets the window be made).
inline LRESULT CALLBACK ignore_messages(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

// A message-only window of its own for each test, whose timers the test sets.
template <class Base>
class TimerFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    static const bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = ignore_messages;
      wc.lpszClassName = "QuorvantTimerTest";
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    hwnd_ = CreateWindowExA(0, "QuorvantTimerTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(hwnd_);
    drain_queue();
    Base::TearDown();
  }

  // Blocks until a WM_TIMER of this window is due, without taking it.
  void wait_for_tick() {
    MSG msg;
    while (!PeekMessageA(&msg, hwnd_, WM_TIMER, WM_TIMER, PM_NOREMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_TIMER);
    }
  }

  HWND hwnd_ = nullptr;
};

}  // namespace quorvant::test
