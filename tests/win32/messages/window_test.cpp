/*
 * Checks how windows live and how messages reach them: class registration, creation and
 * destruction, and delivery by post, send and dispatch. Most tests make a window whose procedure
 * notes its calls in a thread-local list, then compare that list, the return values and the last
 * error with what is expected. The fixture empties the list and the thread's queue first, because
 * gtest runs the tests one after another on one thread and leftovers would be counted. Where an
 * error code matters, the last error is set to 0 beforehand so that a stale code cannot pass for a
 * new one.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/watchdog.h"
#include "messages/queue_fixtures.h"

namespace {

// Numbers from WM_USER up are left to the window class, so the system sends none of its own
// messages under this one.
constexpr UINT kPing = WM_USER + 2;

struct Call {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  // Read out during the call, because the structure behind lparam need not outlive it; null for
  // all other messages.
  LPVOID create_params;  // of the CREATESTRUCTA that WM_NCCREATE and WM_CREATE point to
};

// A window's procedure runs on the thread that owns the window, so each thread fills and reads a
// list of its own and no lock is needed.
thread_local std::vector<Call> t_calls;

LRESULT CALLBACK record(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  LPVOID create_params = nullptr;
  if (message == WM_NCCREATE || message == WM_CREATE)
    create_params = reinterpret_cast<const CREATESTRUCTA*>(lparam)->lpCreateParams;
  t_calls.push_back(Call{hwnd, message, wparam, lparam, create_params});
  // Shows that a result came from here: wparam 11 gives 12. A wparam of 0 gives 1, which also lets
  // WM_NCCREATE and WM_CREATE go on, as FALSE and -1 would not.
  return static_cast<LRESULT>(wparam) + 1;
}

// Records nothing and answers a value that record() does not give for wparam 0, so a test can tell
// which of the two ran.
LRESULT CALLBACK other(HWND, UINT, WPARAM, LPARAM) {
  return -5;
}

// Registers the test class once per process.
const char* test_class() {
  // The static's initialiser runs at the first call only, also when threads race for it;
  // registering the same name again would fail. The check after it runs at each call, so a failed
  // registration shows in each test that uses the class.
  static const bool registered =
      quorvant::test::register_window_class("QuorvantWindowTest", record);
  EXPECT_TRUE(registered);
  return "QuorvantWindowTest";
}

// The window gets its creation messages before CreateWindowExA returns; the tests that look at
// what comes after start from none.
HWND make_window() {
  HWND hwnd = quorvant::test::make_message_window(test_class());
  t_calls.clear();
  return hwnd;
}

// Where a message first comes in the calls, or the number of calls when it never came.
std::size_t first_call_of(UINT message) {
  std::size_t i = 0;
  while (i < t_calls.size() && t_calls[i].message != message)
    ++i;
  return i;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_calls.clear();
    MSG msg;
    // The null window takes messages for the thread's windows and for the thread itself. Without
    // PM_REMOVE the loop would find the same message for ever.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
};

TEST_F(WindowTest, ClassesAreRegisteredOnce) {
  // Makes sure the class exists even when this test runs alone, so that the registration below is
  // the duplicate.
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
  // CreateWindowEx's documentation names no error for a class nobody registered: our layer (as
  // Windows) reports ERROR_CANNOT_FIND_WND_CLASS, Wine ERROR_CLASS_DOES_NOT_EXIST. Both say it.
  EXPECT_TRUE(GetLastError() == ERROR_CANNOT_FIND_WND_CLASS ||
              GetLastError() == ERROR_CLASS_DOES_NOT_EXIST)
      << GetLastError();
}

// As CreateWindowEx documents: the window gets WM_NCCREATE, WM_NCCALCSIZE and WM_CREATE before
// the call returns, the first and the last pointing to a CREATESTRUCTA that carries lpParam.
TEST_F(WindowTest, CreationSendsNcCreateNcCalcSizeAndCreate) {
  int marker = 0;
  // Not make_window(), which would clear the very calls looked at here. The marker's address
  // serves as a value that nothing else would pass.
  HWND hwnd = quorvant::test::make_message_window(test_class(), &marker);
  ASSERT_NE(hwnd, nullptr);
  const std::size_t nccreate = first_call_of(WM_NCCREATE);
  const std::size_t nccalcsize = first_call_of(WM_NCCALCSIZE);
  const std::size_t create = first_call_of(WM_CREATE);
  // A message that never came has the index size(), so this stops before a missing WM_CREATE is
  // looked up; the order checks below fail if either of the other two is missing.
  ASSERT_LT(create, t_calls.size()) << "no WM_CREATE";
  EXPECT_LT(nccreate, nccalcsize);
  EXPECT_LT(nccalcsize, create);
  EXPECT_EQ(t_calls[nccreate].hwnd, hwnd);
  EXPECT_EQ(t_calls[nccreate].create_params, &marker);
  EXPECT_EQ(t_calls[create].hwnd, hwnd);
  EXPECT_EQ(t_calls[create].create_params, &marker);
  EXPECT_TRUE(DestroyWindow(hwnd));
}

// A procedure that refuses its creation: FALSE for WM_NCCREATE, or -1 for WM_CREATE.
thread_local UINT t_refused = 0;
// Kept by the procedure, because a refused creation returns no handle that IsWindow could be asked
// about.
thread_local HWND t_refused_window = nullptr;

LRESULT CALLBACK refuse(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Only the chosen message is refused; the rest take the default path, so a WM_CREATE case first
  // gets through WM_NCCREATE.
  if (message == t_refused) {
    t_refused_window = hwnd;
    return message == WM_NCCREATE ? FALSE : -1;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

class RefusedCreation : public WindowTest, public ::testing::WithParamInterface<UINT> {};

TEST_P(RefusedCreation, FailsAndLeavesNoWindow) {
  ASSERT_TRUE(quorvant::test::register_window_class("QuorvantRefusingWindow", refuse));
  t_refused = GetParam();
  t_refused_window = nullptr;
  EXPECT_EQ(quorvant::test::make_message_window("QuorvantRefusingWindow"), nullptr);
  t_refused = 0;
  ASSERT_NE(t_refused_window, nullptr) << "the procedure was not asked";
  EXPECT_FALSE(IsWindow(t_refused_window));
}

INSTANTIATE_TEST_SUITE_P(Messages, RefusedCreation, ::testing::Values(WM_NCCREATE, WM_CREATE),
                         [](const ::testing::TestParamInfo<UINT>& message) {
                           // Names the cases after their message; gtest would otherwise number
                           // them 0 and 1.
                           return message.param == WM_NCCREATE ? std::string("WM_NCCREATE")
                                                               : std::string("WM_CREATE");
                         });

TEST_F(WindowTest, PostedMessageIsDispatchedToTheProcedure) {
  HWND hwnd = make_window();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(IsWindow(hwnd));
  ASSERT_TRUE(PostMessageA(hwnd, kPing, 11, 22));
  MSG msg{};
  // Peeking does not wait, so a lost post fails the test instead of hanging it.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, hwnd);
  // Acts on key messages only, so kPing passes through and no further message is queued.
  TranslateMessage(&msg);
  // The procedure's own result comes back through the dispatch: 11 + 1.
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
  // One handle that was a window until just now, and one made-up number.
  for (HWND bogus : {hwnd, reinterpret_cast<HWND>(0x4242)}) {
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(bogus, kPing, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(bogus));
    // DestroyWindow's documentation names no error for a window that does not exist: our layer
    // (as Windows' other window functions) reports ERROR_INVALID_WINDOW_HANDLE, Wine
    // ERROR_ACCESS_DENIED (no window of the calling thread's). Either is a failure said.
    EXPECT_TRUE(GetLastError() == ERROR_INVALID_WINDOW_HANDLE ||
                GetLastError() == ERROR_ACCESS_DENIED)
        << GetLastError();
  }
}

// As DestroyWindow documents: it sends WM_DESTROY and WM_NCDESTROY to the window.
TEST_F(WindowTest, DestroyWindowSendsWmDestroyThenWmNcDestroy) {
  HWND hwnd = make_window();
  ASSERT_TRUE(DestroyWindow(hwnd));
  ASSERT_EQ(t_calls.size(), 2u);
  EXPECT_EQ(t_calls[0].message, WM_DESTROY);
  EXPECT_EQ(t_calls[1].message, WM_NCDESTROY);
}

TEST_F(WindowTest, PostFromAnotherThreadLandsOnTheOwnersQueue) {
  quorvant::test::Watchdog watchdog;
  HWND hwnd = make_window();
  std::thread poster([&] { EXPECT_TRUE(PostMessageA(hwnd, kPing, 5, 0)); });
  // Once the poster has ended, the message is already queued, and GetMessageA below has no reason
  // to wait.
  poster.join();
  MSG msg{};
  // Compared with TRUE because GetMessageA returns -1 on an error, which would also count as true.
  ASSERT_EQ(GetMessageA(&msg, hwnd, 0, 0), TRUE);
  EXPECT_EQ(msg.hwnd, hwnd);
  EXPECT_EQ(msg.wParam, 5u);
  DestroyWindow(hwnd);
}

TEST_F(WindowTest, WindowsOfAThreadThatEndedAreGone) {
  quorvant::test::Watchdog watchdog;
  HWND hwnd = nullptr;
  // The thread ends without destroying its window; the join makes its write to hwnd visible here.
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
    // The last error belongs to a thread, so it has to be cleared and read inside the stranger.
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
  // Returns the old value, here the initial 0; the next call returns the 1234 stored by this one.
  EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_USERDATA, 99), 1234);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 99);

  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(record));
  EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(other)),
            reinterpret_cast<LONG_PTR>(record));
  // The new procedure answers at once, and the empty list shows that record() was not called as
  // well.
  EXPECT_EQ(SendMessageA(hwnd, kPing, 0, 0), -5);
  EXPECT_TRUE(t_calls.empty());

  // A result of 0 can also be a previous value of 0, so only the last error, cleared first, tells
  // a failure.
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
  // The default answer to WM_CLOSE is to destroy the window, so no DestroyWindow is needed at the
  // end.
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
  // Posted as 1, 2, 3 but taken as 2, 3, 1: the filter for b passes over the message for a, the
  // handle -1 takes only messages posted to the thread, and null takes what is left.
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

}  // namespace
