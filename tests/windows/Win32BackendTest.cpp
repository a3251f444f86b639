// The framework on the real Win32 API and the USER32 backend's answers to it: descriptions built
// in as RCDATA resources, a utility window's method reached through the system's
// GetMessage/DispatchMessage, TTimer on SetTimer, TThread on Win32 threads, a control's hint on a
// tooltip control.
#include <vcl/Classes.h>
#include <vcl/ExtCtrls.h>
#include <vcl/FormDescription.h>
#include <vcl/Forms.h>
#include <vcl/UtilityWindow.h>
#include <vcl/user32/NativeControl.h>

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Dispatches the calling thread's messages until Done says so or TimeoutMs pass (a watchdog:
// a message that never comes fails the test instead of hanging it).
template <typename F>
bool PumpUntil(F Done, DWORD TimeoutMs = 10000) {
  const UINT_PTR Watchdog = SetTimer(nullptr, 0, TimeoutMs, nullptr);
  bool Reached = Done();
  MSG Message{};
  while (!Reached && GetMessageA(&Message, nullptr, 0, 0) > 0) {
    if (Message.hwnd == nullptr && Message.message == WM_TIMER && Message.wParam == Watchdog) {
      break;
    }
    TranslateMessage(&Message);
    DispatchMessageA(&Message);
    Reached = Done();
  }
  KillTimer(nullptr, Watchdog);
  return Reached;
}

TEST(Win32Backend, DescriptionsBuiltInAsResourcesAreFoundByFileName) {
  // tests/vcl/ResourceForm.dfm, built in by quorvant_vcl_add_forms().
  const std::optional<std::string> Text = FindFormDescription("ResourceForm.dfm");
  ASSERT_TRUE(Text.has_value());
  EXPECT_EQ(Text->rfind("object ResourceForm: TForm", 0), 0u) << *Text;
  EXPECT_NE(Text->find("ClientWidth = 200"), std::string::npos) << *Text;
  EXPECT_FALSE(FindFormDescription("NoSuchForm.dfm").has_value());
}

TEST(Win32Backend, AHintIsWhatTheTooltipControlShowsOverThePanelUntilItIsTakenAway) {
  TForm* Form = NewForm<TForm>(nullptr);
  TPanel* Panel = new TPanel(Form);
  Panel->SetParent(Form);
  Panel->SetBounds(0, 0, 100, 30);
  EXPECT_EQ(Panel->Widget()->ShownHint(), "");
  Panel->SetHint("held by mgetty (pid 42)");
  EXPECT_EQ(Panel->Widget()->ShownHint(), "held by mgetty (pid 42)");
  Panel->SetHint("your user is not in group dialout");
  EXPECT_EQ(Panel->Widget()->ShownHint(), "your user is not in group dialout");
  Panel->SetHint("");
  EXPECT_EQ(Panel->Widget()->ShownHint(), "");
  FreeAndNil(Form);
}

TEST(Win32Backend, AUtilityWindowsMethodTakesItsPostedMessagesInOrder) {
  std::vector<WPARAM> Got;
  HWND Wnd = AllocateHWnd([&](TMessage& Message) {
    if (Message.Msg == WM_USER + 1) {
      Got.push_back(Message.WParam);
      Message.Result = 1;
    }
  });
  ASSERT_NE(Wnd, nullptr);
  for (WPARAM I = 1; I <= 3; ++I) {
    ASSERT_TRUE(PostMessageA(Wnd, WM_USER + 1, I, 0));
  }
  EXPECT_TRUE(PumpUntil([&] { return Got.size() == 3; }));
  EXPECT_EQ(Got, (std::vector<WPARAM>{1, 2, 3}));
  DeallocateHWnd(Wnd);
  // Gone: posting to it fails.
  EXPECT_FALSE(PostMessageA(Wnd, WM_USER + 1, 4, 0));
}

TEST(Win32Backend, ATimerTicksThroughTheSystemsLoopUntilDisabled) {
  TTimer Timer(nullptr);
  int Ticks = 0;
  Timer.SetInterval(20);
  Timer.SetOnTimer([&](TObject* Sender) {
    EXPECT_EQ(Sender, &Timer);
    if (++Ticks == 3) {
      Timer.SetEnabled(false);
    }
  });
  EXPECT_TRUE(PumpUntil([&] { return Ticks >= 3; }));
  EXPECT_FALSE(Timer.Enabled());
  // Disabled: no tick comes within ten intervals.
  EXPECT_FALSE(PumpUntil([&] { return Ticks > 3; }, 200));
  EXPECT_EQ(Ticks, 3);
}

class TCounting : public TThread {
 public:
  TCounting() : TThread(true) {}
  DWORD RanOn = 0;

 protected:
  void Execute() override {
    RanOn = GetCurrentThreadId();
    SetReturnValue(42);
  }
};

TEST(Win32Backend, AThreadCreatedSuspendedRunsOnItsOwnWin32ThreadWhenStarted) {
  TCounting Thread;
  EXPECT_TRUE(Thread.Suspended());
  EXPECT_NE(Thread.Handle(), nullptr);
  Thread.Start();
  EXPECT_EQ(Thread.WaitFor(), 42u);
  EXPECT_EQ(Thread.RanOn, Thread.ThreadID());
  EXPECT_NE(Thread.RanOn, GetCurrentThreadId());
  EXPECT_TRUE(Thread.Finished());
}

}  // namespace
