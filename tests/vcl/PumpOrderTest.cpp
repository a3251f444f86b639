// The message pump on its own, with a host the test plays and an input source it controls: the
// order in which the pump hands out what is waiting when a timer tick falls due. Its own program,
// so that no application pump drives the same queue.
#include "MessagePump.h"

#include <vcl/UtilityWindow.h>

#include <windows.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include "common/wait_until.h"
#include "common/watchdog.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr UINT kProbe = WM_USER + 5;
constexpr UINT_PTR kTimerId = 1;

// Records what the pump hands on. Input is "waiting" while Waiting holds; handling it may post
// messages of its own, as an input handler does.
class TRecordingHost final : public vcl::detail::TPumpHost {
 public:
  explicit TRecordingHost(std::vector<std::string>& Order) : FOrder(Order) {}

  bool Waiting = false;
  std::function<void()> OnInput;

  void QuitReceived() override { FOrder.push_back("quit"); }
  void HandlePendingInput() override {
    if (!Waiting) {
      return;
    }
    Waiting = false;
    FOrder.push_back("input");
    if (OnInput) {
      OnInput();
    }
  }

 private:
  std::vector<std::string>& FOrder;
};

class PumpOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int Argc = 1;
    static char Name[] = "vcl_pump_tests";
    static char* Argv[] = {Name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
      new QCoreApplication(Argc, Argv);  // lives until the process ends, as the program's does
    }
    Wnd = AllocateHWnd([this](TMessage& Message) {
      if (Message.Msg == kProbe) {
        Order.push_back("posted " + std::to_string(Message.WParam));
      } else if (Message.Msg == WM_TIMER) {
        Order.push_back("tick");
        KillTimer(Wnd, kTimerId);
      }
    });
    ASSERT_NE(Wnd, nullptr);
  }
  void TearDown() override { DeallocateHWnd(Wnd); }

  // Runs Qt's loop (which the pump rides on) until Count entries are recorded or 10 s pass.
  bool RunUntilRecorded(std::size_t Count) {
    return quorvant::test::wait_until([&] { return Order.size() >= Count; }, 10s,
                                      [](std::chrono::milliseconds) {
                                        QCoreApplication::processEvents(
                                            QEventLoop::WaitForMoreEvents, 20);
                                      });
  }

  // A tick falls due, messages are posted and input arrives while the thread is busy (as in
  // the probe's busy wait): when it comes back, all of it is waiting at once.
  void BusyWhileEverythingArrives(vcl::detail::TMessagePump& Pump, TRecordingHost& Host) {
    ASSERT_NE(SetTimer(Wnd, kTimerId, 30, nullptr), 0u);
    Pump.Rearm();
    Sleep(100);
    PostMessageA(Wnd, kProbe, 1, 0);
    PostMessageA(Wnd, kProbe, 2, 0);
    Host.Waiting = true;
  }

  quorvant::test::Watchdog Watchdog{60s, "pump order test"};
  std::vector<std::string> Order;
  HWND Wnd = nullptr;
};

TEST_F(PumpOrderTest, PostedMessagesThenInputThenTheDueTick) {
  TRecordingHost Host(Order);
  vcl::detail::TMessagePump Pump(Host);
  BusyWhileEverythingArrives(Pump, Host);
  EXPECT_TRUE(RunUntilRecorded(4));
  EXPECT_EQ(Order, (std::vector<std::string>{"posted 1", "posted 2", "input", "tick"}));
}

TEST_F(PumpOrderTest, AMessageAnInputHandlerPostsStillGoesBeforeTheTick) {
  TRecordingHost Host(Order);
  Host.OnInput = [this] { PostMessageA(Wnd, kProbe, 3, 0); };
  vcl::detail::TMessagePump Pump(Host);
  BusyWhileEverythingArrives(Pump, Host);
  EXPECT_TRUE(RunUntilRecorded(5));
  EXPECT_EQ(Order, (std::vector<std::string>{"posted 1", "posted 2", "input", "posted 3", "tick"}));
}

TEST_F(PumpOrderTest, WmQuitGoesToTheHost) {
  TRecordingHost Host(Order);
  vcl::detail::TMessagePump Pump(Host);
  PostMessageA(Wnd, kProbe, 1, 0);
  PostQuitMessage(0);
  EXPECT_TRUE(RunUntilRecorded(2));
  EXPECT_EQ(Order, (std::vector<std::string>{"posted 1", "quit"}));
}

}  // namespace
