#include <windows.h>
#include <win32ext/faults.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/watchdog.h"
#include "support/win32_test.h"

namespace {

constexpr UINT kPing = WM_USER + 2;

struct Call {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

thread_local std::vector<Call> t_calls;

LRESULT CALLBACK record(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  t_calls.push_back(Call{hwnd, message, wparam, lparam});
  return static_cast<LRESULT>(wparam) + 1;
}

LRESULT CALLBACK other(HWND, UINT, WPARAM, LPARAM) {
  return -5;
}

// Registers the test class once per process.
const char* test_class() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = record;
    wc.lpszClassName = "QuorvantWindowTest";
    return RegisterClassA(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return "QuorvantWindowTest";
}

HWND make_window() {
  return CreateWindowExA(0, test_class(), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                         nullptr);
}

class WindowTest : public quorvant::test::Win32Test {
 protected:
  void SetUp() override {
    Win32Test::SetUp();
    t_calls.clear();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
};

TEST_F(WindowTest, ClassesAreRegisteredOnce) {
  test_class();
  WNDCLASSA wc{};
  wc.lpfnWndProc = record;
  wc.lpszClassName = "QuorvantWindowTest";
  SetLastError(0);
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  SetLastError(0);
  EXPECT_EQ(
      CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr),
      nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(WindowTest, PostedMessageIsDispatchedToTheProcedure) {
  HWND hwnd = make_window();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(IsWindow(hwnd));
  ASSERT_TRUE(PostMessageA(hwnd, kPing, 11, 22));
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, hwnd);
  TranslateMessage(&msg);
  EXPECT_EQ(DispatchMessageA(&msg), 12);
  ASSERT_EQ(t_calls.size(), 1u);
  EXPECT_EQ(t_calls[0].hwnd, hwnd);
  EXPECT_EQ(t_calls[0].message, kPing);
  EXPECT_EQ(t_calls[0].wparam, 11u);
  EXPECT_EQ(t_calls[0].lparam, 22);
  EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST_F(WindowTest, PostToAWindowThatDoesNotExistFails) {
  HWND hwnd = make_window();
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_FALSE(IsWindow(hwnd));
  for (HWND bogus : {hwnd, reinterpret_cast<HWND>(0x4242)}) {
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(bogus, kPing, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(bogus));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  }
}

TEST_F(WindowTest, DestroyWindowSendsWmDestroy) {
  HWND hwnd = make_window();
  ASSERT_TRUE(DestroyWindow(hwnd));
  ASSERT_EQ(t_calls.size(), 1u);
  EXPECT_EQ(t_calls[0].message, WM_DESTROY);
}

TEST_F(WindowTest, PostFromAnotherThreadLandsOnTheOwnersQueue) {
  quorvant::test::Watchdog watchdog;
  HWND hwnd = make_window();
  std::thread poster([&] { EXPECT_TRUE(PostMessageA(hwnd, kPing, 5, 0)); });
  poster.join();
  MSG msg{};
  ASSERT_EQ(GetMessageA(&msg, hwnd, 0, 0), TRUE);
  EXPECT_EQ(msg.hwnd, hwnd);
  EXPECT_EQ(msg.wParam, 5u);
  DestroyWindow(hwnd);
}

TEST_F(WindowTest, WindowsOfAThreadThatEndedAreGone) {
  quorvant::test::Watchdog watchdog;
  HWND hwnd = nullptr;
  std::thread owner([&] { hwnd = make_window(); });
  owner.join();
  ASSERT_NE(hwnd, nullptr);
  SetLastError(0);
  EXPECT_FALSE(PostMessageA(hwnd, kPing, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowTest, OnlyTheOwnerDestroysAWindow) {
  quorvant::test::Watchdog watchdog;
  HWND hwnd = make_window();
  std::thread stranger([&] {
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(hwnd));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  });
  stranger.join();
  EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST_F(WindowTest, LongPtrFieldsReturnTheirPreviousValue) {
  HWND hwnd = make_window();
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 0);
  EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_USERDATA, 99), 1234);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 99);

  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(record));
  EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(other)),
            reinterpret_cast<LONG_PTR>(record));
  EXPECT_EQ(SendMessageA(hwnd, kPing, 0, 0), -5);
  EXPECT_TRUE(t_calls.empty());

  SetLastError(0);
  EXPECT_EQ(SetWindowLongPtrA(hwnd, 77, 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrA(reinterpret_cast<HWND>(0x4242), GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  DestroyWindow(hwnd);
}

TEST_F(WindowTest, SendMessageCallsTheProcedureDirectly) {
  HWND hwnd = make_window();
  EXPECT_EQ(SendMessageA(hwnd, kPing, 4, 8), 5);
  ASSERT_EQ(t_calls.size(), 1u);
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "nothing was queued";
  SetLastError(0);
  EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(0x4242), kPing, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  DestroyWindow(hwnd);
}

TEST_F(WindowTest, OwnerThreadAndProcess) {
  HWND hwnd = make_window();
  DWORD process = 0;
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, &process), GetCurrentThreadId());
  EXPECT_NE(process, 0u);
  DestroyWindow(hwnd);
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), 0u);
}

TEST_F(WindowTest, DefWindowProcDestroysOnClose) {
  HWND hwnd = make_window();
  EXPECT_EQ(DefWindowProcA(hwnd, WM_USER, 0, 0), 0);
  EXPECT_TRUE(IsWindow(hwnd));
  DefWindowProcA(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowTest, WindowFilterSeparatesWindowsAndThreadMessages) {
  HWND a = make_window();
  HWND b = make_window();
  PostMessageA(a, kPing, 1, 0);
  PostMessageA(b, kPing, 2, 0);
  PostThreadMessageA(GetCurrentThreadId(), kPing, 3, 0);
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  ASSERT_TRUE(
      PeekMessageA(&msg, reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)), 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(WindowTest, CreateWindowFailsOnDemand) {
  win32ext::fail_next("CreateWindowExA", ERROR_NOT_ENOUGH_MEMORY);
  SetLastError(0);
  EXPECT_EQ(make_window(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace
