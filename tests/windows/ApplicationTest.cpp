// The application's loop on USER32: the system's GetMessage/DispatchMessage in Windows' order
// (posted messages before a due timer tick), WM_QUIT and Terminate ending Run, the default
// exception handling that lets the loop go on, and the components Run frees at its end. Each
// test runs in a process of its own (CTest runs them one by one): Run ends the application.
#include <vcl/Classes.h>
#include <vcl/ExtCtrls.h>
#include <vcl/Forms.h>
#include <vcl/UtilityWindow.h>

#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr UINT kNote = WM_USER + 7;

// Records what reaches it, in order; a note with wParam 0 raises.
class Recorder {
 public:
  Recorder() {
    Wnd = AllocateHWnd([this](TMessage& Message) {
      if (Message.Msg != kNote) {
        return;
      }
      if (Message.WParam == 0) {
        throw std::runtime_error("note zero");
      }
      Seen.push_back("note " + std::to_string(Message.WParam));
    });
  }
  ~Recorder() { DeallocateHWnd(Wnd); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  HWND Wnd = nullptr;
  std::vector<std::string> Seen;
};

// Freed by the application at the end of Run, as its forms are.
class TOwned : public TComponent {
 public:
  TOwned(TComponent* AOwner, bool& Freed) : TComponent(AOwner), FFreed(Freed) {}
  ~TOwned() override { FFreed = true; }

 private:
  bool& FFreed;
};

TEST(Application, PostedMessagesGoBeforeADueTimerTick) {
  Application->Initialize();
  Recorder Notes;
  TTimer Timer(nullptr);
  Timer.SetInterval(10);
  Timer.SetOnTimer([&](TObject*) {
    Notes.Seen.push_back("tick");
    Timer.SetEnabled(false);
  });
  // The tick falls due while the notes are still being posted.
  Sleep(100);
  for (WPARAM I = 1; I <= 3; ++I) {
    ASSERT_TRUE(PostMessageA(Notes.Wnd, kNote, I, 0));
  }
  for (int Round = 0; Round < 100 && Notes.Seen.size() < 4; ++Round) {
    Application->HandleMessage(100);
  }
  EXPECT_EQ(Notes.Seen, (std::vector<std::string>{"note 1", "note 2", "note 3", "tick"}));
}

TEST(Application, RunDispatchesUntilWMQuitCarriesOnAfterAnExceptionAndFreesWhatItOwns) {
  Application->Initialize();
  bool Freed = false;
  new TOwned(Application, Freed);
  std::vector<std::string> Reported;
  Application->SetOnException(
      [&](TObject*, const std::exception& E) { Reported.push_back(E.what()); });
  Recorder Notes;
  ASSERT_TRUE(PostMessageA(Notes.Wnd, kNote, 1, 0));
  ASSERT_TRUE(PostMessageA(Notes.Wnd, kNote, 0, 0));
  ASSERT_TRUE(PostMessageA(Notes.Wnd, kNote, 2, 0));
  PostQuitMessage(0);
  // A watchdog: Terminate ends the loop if WM_QUIT never does.
  TTimer Watchdog(nullptr);
  Watchdog.SetInterval(10000);
  bool WatchdogFired = false;
  Watchdog.SetOnTimer([&](TObject*) {
    WatchdogFired = true;
    Application->Terminate();
  });
  Application->Run();
  EXPECT_FALSE(WatchdogFired);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(Notes.Seen, (std::vector<std::string>{"note 1", "note 2"}));
  EXPECT_EQ(Reported, (std::vector<std::string>{"note zero"}));
  EXPECT_TRUE(Freed);
  EXPECT_EQ(Application->ComponentCount(), 0);
}

TEST(Application, TerminateFromAHandlerEndsRun) {
  Application->Initialize();
  Recorder Notes;
  TTimer Step(nullptr);
  Step.SetInterval(20);
  int Ticks = 0;
  Step.SetOnTimer([&](TObject*) {
    if (++Ticks == 2) {
      Application->Terminate();
    }
  });
  TTimer Watchdog(nullptr);
  Watchdog.SetInterval(10000);
  bool WatchdogFired = false;
  Watchdog.SetOnTimer([&](TObject*) {
    WatchdogFired = true;
    PostQuitMessage(0);
  });
  Application->Run();
  EXPECT_FALSE(WatchdogFired);
  EXPECT_EQ(Ticks, 2);
}

}  // namespace
