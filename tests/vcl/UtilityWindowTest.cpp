// The utility-window service on every system: a component's hidden window, its bound method
// taking posted and sent messages, exceptions going to the default handling, deallocation.
#include <vcl/Classes.h>
#include <vcl/ExceptionHook.h>

#include <windows.h>

#include <gtest/gtest.h>

#include "common/watchdog.h"
#include "common/message_pump.h"

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Drives the hidden window AllocateHWnd makes for a component: messages posted or sent to it
// arrive in the listener's WndProc, which records the WParam of WM_USER + 1 and passes the rest to
// DefWindowProcA. An exception that leaves WndProc ends in RecordException, which the fixture
// installs before each test and removes after it. The list it fills is global because the handler
// is a plain function, so SetUp empties it.
std::vector<std::string> HandledMessages;

void RecordException(TObject*, const std::exception* E) {
  HandledMessages.push_back(E != nullptr ? E->what() : "?");
}

class UtilityWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HandledMessages.clear();
    SetApplicationExceptionHandler(&RecordException);
  }
  void TearDown() override { SetApplicationExceptionHandler(nullptr); }
  quorvant::test::Watchdog Watchdog{60s, "utility window test"};
};

// A component with its own hidden window, as the serial component has.
class TListener : public TComponent {
 public:
  explicit TListener(TComponent* AOwner) : TComponent(AOwner) {
    // The lambda holds a bare this, so the window must not outlive the object; the destructor
    // deallocates it.
    Wnd = AllocateHWnd([this](TMessage& Message) { WndProc(Message); });
  }
  ~TListener() override { DeallocateHWnd(Wnd); }

  void WndProc(TMessage& Message) {
    if (Message.Msg == WM_USER + 1) {
      Record->push_back(Message.WParam);
      Message.Result = 5;
      if (Message.WParam == 99) {
        throw Exception("handler failed");
      }
      return;
    }
    Message.Result = DefWindowProcA(Wnd, Message.Msg, Message.WParam, Message.LParam);
  }

  HWND Wnd = nullptr;
  std::vector<WPARAM> Seen;
  // Where the method records each WParam; a test may point it outside the listener.
  std::vector<WPARAM>* Record = &Seen;
};

TEST_F(UtilityWindowTest, PostedMessagesReachTheBoundMethodInOrder) {
  TListener Listener(nullptr);
  ASSERT_NE(Listener.Wnd, nullptr);
  DWORD Process = 0;
  EXPECT_EQ(GetWindowThreadProcessId(Listener.Wnd, &Process), GetCurrentThreadId());
  for (WPARAM I = 1; I <= 3; ++I) {
    ASSERT_TRUE(PostMessageA(Listener.Wnd, WM_USER + 1, I, 0));
  }
  EXPECT_TRUE(quorvant::test::pump_until([&] { return Listener.Seen.size() == 3; }));
  EXPECT_EQ(Listener.Seen, (std::vector<WPARAM>{1, 2, 3}));
}

TEST_F(UtilityWindowTest, TheMethodsResultIsTheProceduresResult) {
  TListener Listener(nullptr);
  // Sending to a window of the same thread calls its procedure directly, so no pump is needed; 5
  // is what WndProc puts in Result.
  EXPECT_EQ(SendMessageA(Listener.Wnd, WM_USER + 1, 4, 0), 5);
}

TEST_F(UtilityWindowTest, AnExceptionFromTheMethodGoesToTheDefaultHandlingAndTheLoopGoesOn) {
  TListener Listener(nullptr);
  PostMessageA(Listener.Wnd, WM_USER + 1, 99, 0);
  PostMessageA(Listener.Wnd, WM_USER + 1, 100, 0);
  EXPECT_TRUE(quorvant::test::pump_until([&] { return Listener.Seen.size() == 2; }));
  EXPECT_EQ(HandledMessages, std::vector<std::string>{"handler failed"});
}

TEST_F(UtilityWindowTest, AfterDeallocateHWndPostsFailAndQueuedMessagesAreDropped) {
  std::vector<WPARAM> Delivered;
  auto* Listener = new TListener(nullptr);
  Listener->Record = &Delivered;
  const HWND Wnd = Listener->Wnd;
  ASSERT_TRUE(PostMessageA(Wnd, WM_USER + 1, 1, 0));
  FreeAndNil(Listener);  // before the message is dispatched
  EXPECT_FALSE(PostMessageA(Wnd, WM_USER + 1, 2, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  MSG Message{};
  while (PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageA(&Message);
  }
  EXPECT_TRUE(Delivered.empty()) << "a message reached the freed listener's method";
  DeallocateHWnd(nullptr);  // a null window is no error
}

}  // namespace
