// The main thread's Win32 queue driven from Qt's event loop: posted messages first, then input,
// then timer ticks; WM_QUIT ends Run.
#include <vcl/Classes.h>
#include <vcl/ExtCtrls.h>
#include <vcl/Forms.h>
#include <vcl/qt/NativeControl.h>
#include <vcl/StdCtrls.h>

#include <windows.h>

#include <QApplication>
#include <QCoreApplication>
#include <QInputDevice>
#include <QMessageBox>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "support/QtTestSupport.h"
#include "common/watchdog.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const bool kOffscreen = vcl_test::UseOffscreenPlatform();

class PumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kOffscreen);
    Application->Initialize();
  }
  quorvant::test::Watchdog Watchdog{60s, "pump test"};
};

TEST_F(PumpTest, AMessagePostedBeforeADueTickIsHandledFirst) {
  std::vector<std::string> Order;
  TTimer Timer(nullptr);
  Timer.SetInterval(30);
  Timer.SetOnTimer([&](TObject*) {
    Order.push_back("tick");
    Timer.SetEnabled(false);
  });
  const HWND Wnd = AllocateHWnd([&](TMessage& Message) {
    if (Message.Msg == WM_USER + 5) {
      Order.push_back("posted " + std::to_string(Message.WParam));
    }
  });
  // The main thread is busy (as in the probe's busy wait) while the tick falls due and the
  // messages arrive.
  Sleep(100);
  PostMessageA(Wnd, WM_USER + 5, 1, 0);
  PostMessageA(Wnd, WM_USER + 5, 2, 0);
  EXPECT_TRUE(vcl_test::RunUntil([&] { return Order.size() == 3; }));
  EXPECT_EQ(Order, (std::vector<std::string>{"posted 1", "posted 2", "tick"}));
  DeallocateHWnd(Wnd);
}

TEST_F(PumpTest, InputWaitingWhenATickIsDueGoesFirst) {
  std::vector<std::string> Order;
  TForm* Form = NewForm<TForm>(nullptr);
  auto* Memo = new TMemo(Form);
  Memo->SetParent(Form);
  Memo->SetOnKeyPress([&](TObject*, char& Key) { Order.push_back(std::string("key ") + Key); });
  Form->Show();
  Memo->SetFocus();
  QWindow* Window = Form->Widget()->windowHandle();
  ASSERT_NE(Window, nullptr);
  auto* Timer = new TTimer(Form);
  Timer->SetInterval(30);
  Timer->SetOnTimer([&](TObject*) {
    Order.push_back("tick");
    Timer->SetEnabled(false);
  });
  // The key comes as the platform's input reader delivers one: a window system event made on
  // another thread is queued for the main thread (and that thread waits until it was taken),
  // where a posted QEvent would reach the widget before any timer whatever the pump did.
  // The keyboard the event names is made here: a device made on the other thread would belong
  // to that thread.
  ASSERT_NE(QInputDevice::primaryKeyboard(), nullptr);
  const HANDLE Sending = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> Taken{false};
  std::thread Keyboard([&] {
    SetEvent(Sending);
    QTest::keyPress(Window, Qt::Key_Q);
    Taken = true;
  });
  ASSERT_EQ(WaitForSingleObject(Sending, 10000), WAIT_OBJECT_0);
  // The main thread stays busy while the key is queued and the tick falls due.
  Sleep(100);
  EXPECT_TRUE(vcl_test::RunUntil([&] { return Order.size() == 2; }));
  EXPECT_EQ(Order, (std::vector<std::string>{"key q", "tick"}));
  // The keyboard thread returns once the main thread has taken its event.
  EXPECT_TRUE(vcl_test::RunUntil([&] { return Taken.load(); }));
  Keyboard.join();
  CloseHandle(Sending);
  FreeAndNil(Form);
}

TEST_F(PumpTest, TicksKeepComingWhileTheLoopRuns) {
  TTimer Timer(nullptr);
  int Ticks = 0;
  Timer.SetInterval(10);
  Timer.SetOnTimer([&](TObject*) { ++Ticks; });
  EXPECT_TRUE(vcl_test::RunUntil([&] { return Ticks >= 5; }));
  Timer.SetEnabled(false);
}

TEST_F(PumpTest, WmQuitEndsRunAndTheFormsAreFreedRaisingOnDestroy) {
  static bool Destroyed = false;
  Destroyed = false;
  TForm* Form = nullptr;
  Application->CreateForm(Form);
  ASSERT_EQ(Application->MainForm(), Form);
  Form->SetOnDestroy([](TObject*) { Destroyed = true; });
  auto* Timer = new TTimer(Form);
  Timer->SetInterval(20);
  Timer->SetOnTimer([](TObject*) { PostQuitMessage(0); });
  Application->Run();
  EXPECT_TRUE(Destroyed);
  EXPECT_EQ(Application->MainForm(), nullptr);
  EXPECT_EQ(Application->ComponentCount(), 0);
}

TEST_F(PumpTest, AnExceptionThatEscapesAHandlerIsReportedAndTheProgramGoesOn) {
  TTimer Timer(nullptr);
  int Ticks = 0;
  Timer.SetInterval(10);
  Timer.SetOnTimer([&](TObject*) {
    if (++Ticks == 1) {
      throw Exception("Unable to create Read thread");
    }
  });
  testing::internal::CaptureStderr();
  const bool Going = vcl_test::RunUntil([&] { return Ticks >= 3; });
  const std::string Errors = testing::internal::GetCapturedStderr();
  Timer.SetEnabled(false);
  EXPECT_TRUE(Going);
  EXPECT_NE(Errors.find("Unable to create Read thread"), std::string::npos) << Errors;
  // No dialog under the offscreen platform: nobody could close it.
  for (QWidget* Window : QApplication::topLevelWidgets()) {
    EXPECT_EQ(qobject_cast<QMessageBox*>(Window), nullptr);
  }
}

}  // namespace

namespace {

using namespace std::chrono_literals;

TEST(ApplicationExit, FormsLeftAliveAreFreedAtExitRaisingOnDestroy) {
  quorvant::test::Watchdog Watchdog{60s, "application exit test"};
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TForm* Form = nullptr;
        Application->CreateForm(Form);
        Form->SetOnDestroy([](TObject*) {
          std::fprintf(stderr, "OnDestroy ran\n");
          std::fflush(stderr);
        });
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "OnDestroy ran");
}

}  // namespace

namespace {

TEST(ApplicationExit, ATerminateBeforeRunStillEndsRun) {
  quorvant::test::Watchdog Watchdog{60s, "application exit test"};
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TForm* Form = nullptr;
        Application->CreateForm(Form);
        PostQuitMessage(0);  // as a signal handler's request that comes before the loop
        Application->ProcessMessages();
        Application->Run();
        std::fprintf(stderr, "Run returned\n");
        std::exit(Application->ComponentCount() == 0 ? 4 : 5);
      },
      ::testing::ExitedWithCode(4), "Run returned");
}

}  // namespace

namespace {

TEST(ApplicationTitle, IsTheProgramsNameOnTheDesktop) {
  Application->Initialize();
  Application->SetTitle("Quorvant");
  EXPECT_EQ(QCoreApplication::applicationName(), QString("Quorvant"));
  EXPECT_EQ(Application->Title(), "Quorvant");
}

}  // namespace
