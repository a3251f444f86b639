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

// Registers a window class with the given procedure, or finds it registered by an earlier call
// of the process; whether the class is there.
inline bool register_window_class(const char* name, WNDPROC procedure) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = procedure;
  wc.lpszClassName = name;
  return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// A message-only window of a registered class, its creation messages carrying `parameter`.
inline HWND make_message_window(const char* class_name, LPVOID parameter = nullptr) {
  return CreateWindowExA(0, class_name, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                         parameter);
}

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
    ASSERT_TRUE(register_window_class("QuorvantTimerTest", ignore_messages));
    hwnd_ = make_message_window("QuorvantTimerTest");
    ASSERT_NE(hwnd_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(hwnd_);
    drain_queue();
    Base::TearDown();
  }

  // Sets timer 1 to 100 ms and lets ten of its intervals pass unserved.
  void let_ten_intervals_pass() {
    ASSERT_NE(SetTimer(hwnd_, 1, 100, nullptr), 0u);
    Sleep(1000);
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
