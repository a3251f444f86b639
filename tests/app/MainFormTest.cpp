// TForm1 in this process, on Qt's offscreen platform, against scripted serial devices: what the
// headless report cannot show from the outside (clicks during a scan, typing, the receive flag,
// resizing, destruction). Every wait pumps the form's message loop until a condition holds, under
// a watchdog that fails the test instead of letting it hang.
#include "app/Main.h"
#include "app/ScanWatch.h"

#include "common/port_map.h"
#include "common/wait_until.h"
#include "common/watchdog.h"

#include <scripted_device.h>
#include <win32ext/faults.h>
#include <win32ext/observation.h>

#include <vcl/Forms.h>
#include <vcl/qt/NativeControl.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Qt reads its platform when the GUI starts, which the first form does.
const bool Offscreen = [] { return setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0; }();

// A full scan with three answering ports takes about 7 s; no wait here is for more.
constexpr auto Patience = 30s;

// A Hayes modem played on a scripted device: it echoes what it is sent and answers each command
// line ("ATI3", "ATH3", ended by CR) in one block, as real modems do.
class ScriptedModem {
 public:
  ScriptedModem(const std::string& ComName, std::string Ati3Answer, bool AnswersAth3 = true)
      : FAti3Answer(std::move(Ati3Answer)), FAnswersAth3(AnswersAth3) {
    if (!FDevice.link_as(ComName)) {
      throw std::runtime_error("cannot link " + ComName);
    }
  }
  win32ext::ScriptedDevice& Device() { return FDevice; }
  // The answer line to "ATH3"; real modems answer "OK".
  void SetAth3Answer(std::string Answer) { FAth3Answer = std::move(Answer); }
  // Answers what has been written since the last call: every complete command line, and every
  // other byte (a typed character) echoed on its own.
  void Poll() {
    const std::string Written = FDevice.written();
    while (FSeen < Written.size()) {
      const std::string Rest = Written.substr(FSeen);
      if (Rest.rfind("AT", 0) == 0 || Rest == "A") {
        const auto End = Rest.find('\r');
        if (End == std::string::npos) {
          return;  // the rest of the line has not been written yet
        }
        const std::string Line = Rest.substr(0, End + 1);
        FSeen += Line.size();
        if (Line != "ATH3\r" || FAnswersAth3) {
          FDevice.deliver(Line + Reply(Line));
        }
      } else {
        FDevice.deliver(Rest.substr(0, 1));
        FSeen += 1;
      }
    }
  }

 private:
  std::string Reply(const std::string& Line) const {
    if (Line == "ATI3\r") {
      return "\r\n" + FAti3Answer + "\r\n\r\nOK\r\n";
    }
    if (Line == "ATH3\r") {
      return "\r\n" + FAth3Answer + "\r\n";
    }
    return "\r\nERROR\r\n";
  }

  win32ext::ScriptedDevice FDevice;
  std::string FAti3Answer;
  std::string FAth3Answer = "OK";
  bool FAnswersAth3;
  std::size_t FSeen = 0;
};

// The rows of the grid as (ATI3 cell, ATH3 cell), rows 1 to 8.
using TGrid = std::vector<std::pair<std::string, std::string>>;

TGrid Grid(const TForm1& Form) {
  TGrid Rows;
  for (const TPortRow& Row : PortRows) {
    Rows.emplace_back((Form.*Row.Ati3Cell)->Caption(), (Form.*Row.Ath3Cell)->Caption());
  }
  return Rows;
}

TGrid NoResponseExcept(
    std::initializer_list<std::pair<int, std::pair<std::string, std::string>>> Rows) {
  TGrid All(8, {"NO Response", "NO Response"});
  for (const auto& [k, Cells] : Rows) {
    All[static_cast<std::size_t>(k - 1)] = Cells;
  }
  return All;
}

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Offscreen);
    win32ext::clear_faults();
    // The unit's state lives for the whole run; each test starts it as a program start does.
    PortIndex = 0;
    PortOpened = false;
  }

  void TearDown() override {
    if (Form != nullptr) {
      FreeAndNil(Form);
    }
    Form1 = nullptr;
    win32ext::clear_faults();
  }

  ScriptedModem& AddModem(const std::string& ComName, std::string Ati3Answer,
                          bool AnswersAth3 = true) {
    Modems.push_back(std::make_unique<ScriptedModem>(ComName, std::move(Ati3Answer), AnswersAth3));
    return *Modems.back();
  }

  void CreateForm() {
    Form = NewForm<TForm1>(nullptr);
    Form1 = Form;
    Form->Show();
  }

  // Runs the message loop, answering for the modems, until Done holds; false when the watchdog
  // fires first.
  bool PumpUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout = Patience) {
    return quorvant::test::wait_until(
        [&] {
          for (auto& Modem : Modems) {
            Modem->Poll();
          }
          return Done();
        },
        Timeout, [](std::chrono::milliseconds) { Application->HandleMessage(10); });
  }
  // Runs the message loop for a while whatever happens: for checks that something does NOT
  // happen, so the bound is generous.
  void PumpFor(std::chrono::milliseconds Time) {
    PumpUntil([] { return false; }, Time);
  }

  bool AnyTimerOn() const {
    return Form->Timer1->Enabled() || Form->Timer2->Enabled() || Form->Timer3->Enabled();
  }
  bool ScanOver() const { return PortIndex >= 9 && !AnyTimerOn(); }
  bool WaitScanOver() {
    return PumpUntil([this] { return ScanOver(); });
  }

  // A click with the mouse at a point of the form's client area: it reaches whatever control
  // lies on top there.
  void ClickAt(int X, int Y) {
    QWidget* Window = Form->Widget();
    const QPoint Point(X, Y);
    QWidget* Target = Window->childAt(Point);
    ASSERT_NE(Target, nullptr) << "nothing at " << X << "," << Y;
    QTest::mouseClick(Target, Qt::LeftButton, Qt::KeyboardModifiers(),
                      Target->mapFrom(Window, Point));
  }
  void ClickComPort() { ClickAt(30, 15); }               // the header cell "COM Port"
  void ClickButton(int k) { ClickAt(31, 33 * k + 16); }  // the port button of row k

  // A key typed on the keyboard: it goes to the widget that has the focus.
  void Type(char Key) {
    QWidget* Focus = QApplication::focusWidget();
    ASSERT_NE(Focus, nullptr) << "no widget has the keyboard focus";
    QTest::keyClick(Focus, Key);
  }

  // Ends the process should a wait hang outside the pump's bound (two scans and a rescan fit).
  quorvant::test::Watchdog Dog{std::chrono::minutes(2)};
  // Every COM name points nowhere unless a test links a scripted device in its place.
  quorvant::test::PortMap Map;
  std::vector<std::unique_ptr<ScriptedModem>> Modems;
  TForm1* Form = nullptr;
};

// ---- The design ------------------------------------------------------------------------------

TEST_F(MainFormTest, DesignPlacesEveryControlOfTheGrid) {
  CreateForm();
  EXPECT_EQ(Form->Caption(), "Quorvant  - ZELMO ");
  EXPECT_EQ(Form->ClientWidth(), 469);
  EXPECT_EQ(Form->ClientHeight(), 300);
  EXPECT_EQ(Form->Position(), poScreenCenter);
  EXPECT_FALSE(Form->AutoScroll());
  EXPECT_FALSE(Form->HorzScrollBar().Visible());
  EXPECT_FALSE(Form->VertScrollBar().Visible());
  EXPECT_EQ(Form->ActiveControl(), Form->Memo1);
  EXPECT_TRUE(PumpUntil([&] { return Form->Memo1->Focused(); }, 5s))
      << "the hidden memo holds the keyboard focus";

  struct TRow {
    TControl* Control;
    TWinControl* Parent;
    int Left, Top, Width, Height;
    std::string Caption;
  };
  std::vector<TRow> Rows = {
      {Form->Memo1, Form, 0, 32, 469, 265, ""},
      {Form->Panel9, Form, 0, 0, 469, 33, "Panel9"},
      {Form->Panel10, Form->Panel9, 1, 1, 67, 31, "COM Port"},
      {Form->Panel11, Form->Panel9, 68, 1, 196, 31, "ATI3"},
      {Form->Panel12, Form->Panel9, 264, 1, 204, 31, "ATH3"},
  };
  TPanel* const RowPanels[] = {Form->Panel1, Form->Panel2, Form->Panel3, Form->Panel4,
                               Form->Panel5, Form->Panel6, Form->Panel7, Form->Panel8};
  TSpeedButton* const Buttons[] = {Form->SpeedButton1, Form->SpeedButton2, Form->SpeedButton3,
                                   Form->SpeedButton4, Form->SpeedButton5, Form->SpeedButton6,
                                   Form->SpeedButton7, Form->SpeedButton8};
  for (int k = 1; k <= 8; ++k) {
    TPanel* RowPanel = RowPanels[k - 1];
    Rows.push_back({RowPanel, Form, 0, 33 * k, 469, 33, ""});
    Rows.push_back({Buttons[k - 1], RowPanel, 14, 4, 35, 25, "COM" + std::to_string(k)});
    Rows.push_back({Form->*PortRows[k - 1].Ati3Cell, RowPanel, 68, 1, 196, 31, ""});
    Rows.push_back({Form->*PortRows[k - 1].Ath3Cell, RowPanel, 264, 1, 204, 31, ""});
  }
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Control->Name());
    EXPECT_EQ(Row.Control->Parent(), Row.Parent);
    EXPECT_EQ(Row.Control->Left(), Row.Left);
    EXPECT_EQ(Row.Control->Top(), Row.Top);
    EXPECT_EQ(Row.Control->Width(), Row.Width);
    EXPECT_EQ(Row.Control->Height(), Row.Height);
    if (Row.Control != Form->Memo1) {
      EXPECT_EQ(Row.Control->Caption(), Row.Caption);
    }
  }
  // The cell of row k under "ATI3" is Panel(20 + k), under "ATH3" Panel(12 + k).
  for (int k = 1; k <= 8; ++k) {
    EXPECT_EQ((Form->*PortRows[k - 1].Ati3Cell)->Name(), "Panel" + std::to_string(20 + k));
    EXPECT_EQ((Form->*PortRows[k - 1].Ath3Cell)->Name(), "Panel" + std::to_string(12 + k));
  }

  EXPECT_EQ(Form->Comm1->Port(), tptTwo);
  EXPECT_EQ(Form->Comm1->BaudRate(), tbr2400);
  EXPECT_EQ(Form->Comm1->XonLim(), 1000);
  EXPECT_EQ(Form->Comm1->XoffLim(), 1000);
  EXPECT_TRUE(Form->Comm1->Flags().Empty());
  EXPECT_TRUE(Form->Comm1->CommsLogFileName().empty());
  EXPECT_TRUE(static_cast<bool>(Form->Comm1->OnReceiveData()));
  EXPECT_FALSE(static_cast<bool>(Form->Comm1->OnRequestHangup()));

  EXPECT_TRUE(Form->Timer1->Enabled());
  EXPECT_EQ(Form->Timer1->Interval(), 100u);
  EXPECT_FALSE(Form->Timer2->Enabled());
  EXPECT_EQ(Form->Timer2->Interval(), 1000u);
  EXPECT_FALSE(Form->Timer3->Enabled());
  EXPECT_EQ(Form->Timer3->Interval(), 800u);
}

// ---- The scan --------------------------------------------------------------------------------

TEST_F(MainFormTest, ScanWithNoPortShowsNoResponseEverywhereAndEnds) {
  CreateForm();
  ASSERT_TRUE(WaitScanOver());
  EXPECT_EQ(Grid(*Form), NoResponseExcept({}));
  EXPECT_FALSE(PortOpened);
  EXPECT_EQ(PortIndex, 9);
}

TEST_F(MainFormTest, FullScanFillsTheRowsAndLeavesTheMemoEmpty) {
  ScriptedModem& First = AddModem("COM1", "FIRST-MODEM 1.0");
  ScriptedModem& Third = AddModem("COM3", "THIRD-MODEM 3.0");
  CreateForm();
  ASSERT_TRUE(WaitScanOver());
  EXPECT_EQ(Grid(*Form),
            NoResponseExcept({{1, {"FIRST-MODEM 1.0", "OK"}}, {3, {"THIRD-MODEM 3.0", "OK"}}}));
  EXPECT_EQ(First.Device().written(), "ATI3\rATH3\r");
  EXPECT_EQ(Third.Device().written(), "ATI3\rATH3\r");
  // The ninth Timer1 step stopped the last port and emptied the memo.
  EXPECT_FALSE(First.Device().is_open());
  EXPECT_FALSE(Third.Device().is_open());
  EXPECT_EQ(Form->Memo1->Text(), "");
  EXPECT_EQ(Form->Memo1->Lines().Count(), 0);
  EXPECT_TRUE(PortOpened) << "set by the first successful open and never cleared";
}

// A reply wider than the memo wraps, and its continuation counts as a line of its own: every
// later line moves down by one. With an echoing modem, line 1 then holds only the part of the
// ATI3 answer that fits the memo's width, and line 6 the echo of ATH3 (otherwise on line 5).
TEST_F(MainFormTest, AReplyWiderThanTheMemoShiftsWhatLinesOneAndSixHold) {
  // Wide letters in short words: the answer wraps at a blank, well before 80 characters.
  std::string Wide;
  for (int I = 0; I < 12; ++I) {
    Wide += "WMWMWM" + std::to_string(I) + " ";
  }
  Wide += "END";
  AddModem("COM1", Wide);
  CreateForm();
  // Right after the result step, before the next step empties the memo.
  ASSERT_TRUE(PumpUntil([&] { return PortIndex == 1 && Form->Timer1->Enabled(); }));
  const TStrings& Lines = Form->Memo1->Lines();
  ASSERT_EQ(Lines[0], "ATI3\r");
  ASSERT_FALSE(Lines[1].empty());
  EXPECT_LT(Lines[1].size(), 80u) << "cut by the wrap, not by the cell's length";
  EXPECT_EQ(Lines[1] + Lines[2], Wide) << "the continuation is line 2";
  EXPECT_EQ(Lines[6], "ATH3\r");
  EXPECT_EQ(Grid(*Form)[0], std::make_pair(Lines[1], std::string("ATH3\r")));
}

// A cell shows at most the first 80 bytes of its line, as they are: no byte of a reply is read as
// a format directive, and bytes above 0x7F are neither dropped nor changed. One scan, a port a
// row.
TEST_F(MainFormTest, CellsShowTheFirstEightyBytesOfTheirLinesUnchanged) {
  struct CellRow {
    std::string Ati3;  // the modem's answers
    std::string Ath3;
    std::string Cell1;  // what the row's two cells show
    std::string Cell6;
  };
  const std::vector<CellRow> Rows = {
      {"100% \xE9", "%d%% 50%", "100% \xE9", "%d%% 50%"},
      {"%s%n", "caf\xE9 na\xEFve", "%s%n", "caf\xE9 na\xEFve"},
      {"\x80\x85\x9F\xA0\xFF", "50%% off %x\xA0", "\x80\x85\x9F\xA0\xFF", "50%% off %x\xA0"},
      // Narrow letters, so the line fits the memo's width and is not wrapped into several lines.
      {std::string(120, 'l'), "OK", std::string(80, 'l'), "OK"},
  };
  TGrid Expected = NoResponseExcept({});
  for (std::size_t Row = 0; Row < Rows.size(); ++Row) {
    ScriptedModem& Modem = AddModem("COM" + std::to_string(Row + 1), Rows[Row].Ati3);
    Modem.SetAth3Answer(Rows[Row].Ath3);
    Expected[Row] = {Rows[Row].Cell1, Rows[Row].Cell6};
  }
  CreateForm();
  ASSERT_TRUE(WaitScanOver());
  EXPECT_EQ(Grid(*Form), Expected);
}

// ---- Clicks ----------------------------------------------------------------------------------

TEST_F(MainFormTest, ClickOnComPortAfterTheScanClearsTheGridAndScansFromCom1Again) {
  ScriptedModem& First = AddModem("COM1", "FIRST-MODEM 1.0");
  CreateForm();
  ASSERT_TRUE(WaitScanOver());
  ASSERT_EQ(First.Device().opens(), 1);

  ClickComPort();
  EXPECT_EQ(Grid(*Form), TGrid(8, {"", ""}));
  EXPECT_EQ(PortIndex, 0);
  EXPECT_TRUE(Form->Timer1->Enabled());

  ASSERT_TRUE(WaitScanOver());
  EXPECT_EQ(First.Device().opens(), 2);
  EXPECT_EQ(Grid(*Form), NoResponseExcept({{1, {"FIRST-MODEM 1.0", "OK"}}}));
}

// A click while a port waits for its ATH3 step (Timer3) or its result step (Timer2): the pending
// step still fires, the next Timer1 step stops the port and the scan starts again at COM1. What
// the pending step then finds in the memo depends on how the two chains interleave; the ATI3
// answer of the second open is on line 1 either way, and no reply is in flight at the click so
// that nothing of the first open can reach the memo after the restart emptied it.
class RescanDuringAWait : public MainFormTest, public ::testing::WithParamInterface<int> {};

TEST_P(RescanDuringAWait, PendingStepStaysOnAndTheScanStartsAgain) {
  const bool InAti3Wait = GetParam() == 3;
  // In the ATH3 wait the modem stays silent on ATH3, so the click can come at once.
  ScriptedModem& First = AddModem("COM1", "FIRST-MODEM 1.0", InAti3Wait);
  CreateForm();
  TTimer* Pending = InAti3Wait ? Form->Timer3 : Form->Timer2;
  ASSERT_TRUE(PumpUntil([&] { return Pending->Enabled(); }));
  if (InAti3Wait) {
    ASSERT_TRUE(PumpUntil([&] { return Form->Memo1->Lines().Count() >= 4; }));
  }
  ASSERT_EQ(PortIndex, 1);

  ClickComPort();
  EXPECT_EQ(PortIndex, 0);
  EXPECT_TRUE(Form->Timer1->Enabled());
  EXPECT_TRUE(Pending->Enabled()) << "the click does not turn the pending step off";
  EXPECT_EQ(Grid(*Form), TGrid(8, {"", ""}));

  ASSERT_TRUE(WaitScanOver());
  EXPECT_EQ(First.Device().opens(), 2);
  EXPECT_FALSE(First.Device().is_open());
  const TGrid Rows = Grid(*Form);
  EXPECT_EQ(Rows[0].first, "FIRST-MODEM 1.0");
  EXPECT_EQ(TGrid(Rows.begin() + 1, Rows.end()), TGrid(7, {"NO Response", "NO Response"}));
}

INSTANTIATE_TEST_SUITE_P(Timers, RescanDuringAWait, ::testing::Values(3, 2),
                         [](const ::testing::TestParamInfo<int>& ParamInfo) {
                           return ParamInfo.param == 3 ? std::string("Ati3Wait")
                                                       : std::string("Ath3Wait");
                         });

TEST_F(MainFormTest, ClickOnCom2DuringAScanSendsTheResultToRowCom2AndSkipsCom2) {
  AddModem("COM1", "FIRST-MODEM 1.0");
  ScriptedModem& Second = AddModem("COM2", "SECOND-MODEM 2.0");
  CreateForm();
  ASSERT_TRUE(PumpUntil([&] { return Form->Timer2->Enabled(); }));
  ASSERT_EQ(PortIndex, 1);

  ClickButton(2);
  EXPECT_EQ(PortIndex, 2);
  EXPECT_TRUE(Form->Timer2->Enabled()) << "nothing else changes";

  ASSERT_TRUE(WaitScanOver());
  TGrid Expected = NoResponseExcept({{1, {"", ""}}, {2, {"FIRST-MODEM 1.0", "OK"}}});
  EXPECT_EQ(Grid(*Form), Expected);
  EXPECT_EQ(Second.Device().opens(), 0) << "the next port probed after the click is COM3";
}

TEST_F(MainFormTest, ClickOnCom2AfterTheScanChangesNothingVisible) {
  CreateForm();
  ASSERT_TRUE(WaitScanOver());
  const TGrid Before = Grid(*Form);

  ClickButton(2);
  EXPECT_EQ(PortIndex, 2);
  EXPECT_FALSE(AnyTimerOn());
  PumpFor(300ms);
  EXPECT_EQ(Grid(*Form), Before);

  ClickComPort();
  EXPECT_EQ(PortIndex, 0);
  ASSERT_TRUE(WaitScanOver());
  EXPECT_EQ(Grid(*Form), NoResponseExcept({}));
}

TEST_F(MainFormTest, ClicksAnywhereElseDoNothing) {
  CreateForm();
  ASSERT_TRUE(WaitScanOver());
  const TGrid Before = Grid(*Form);
  struct TPoint {
    int X, Y;
    const char* What;
  };
  std::vector<TPoint> Points = {
      {150, 15, "header ATI3"}, {350, 15, "header ATH3"}, {468, 15, "header edge"}};
  for (int k = 1; k <= 8; ++k) {
    if (k != 2) {
      Points.push_back({31, 33 * k + 16, "port button"});
    }
    Points.push_back({5, 33 * k + 16, "row panel"});
    Points.push_back({150, 33 * k + 16, "ATI3 cell"});
    Points.push_back({350, 33 * k + 16, "ATH3 cell"});
  }
  for (const TPoint& P : Points) {
    SCOPED_TRACE(std::string(P.What) + " at " + std::to_string(P.X) + "," + std::to_string(P.Y));
    ClickAt(P.X, P.Y);
    EXPECT_EQ(PortIndex, 9);
    EXPECT_FALSE(AnyTimerOn());
    EXPECT_EQ(Grid(*Form), Before);
  }
}

// ---- Assistive technology --------------------------------------------------------------------

// As a screen reader's bridge sees the window after a scan: every result cell is named by its
// port and its column and gives its text as its value; "COM Port" can be pressed, and pressing it
// scans again as a click does.
TEST_F(MainFormTest, EveryCellTellsItsPortColumnAndTextAndComPortCanBePressed) {
  AddModem("COM1", "FIRST-MODEM 1.0");
  CreateForm();
  ASSERT_TRUE(WaitScanOver());
  for (int k = 1; k <= 8; ++k) {
    const std::string Port = "COM" + std::to_string(k);
    const std::pair<TPanel*, std::string> Cells[] = {{Form->*PortRows[k - 1].Ati3Cell, "ATI3"},
                                                     {Form->*PortRows[k - 1].Ath3Cell, "ATH3"}};
    for (const auto& [Cell, Column] : Cells) {
      SCOPED_TRACE(Cell->Name());
      QAccessibleInterface* Interface = QAccessible::queryAccessibleInterface(Cell->Widget());
      ASSERT_NE(Interface, nullptr);
      EXPECT_EQ(Interface->role(), QAccessible::Cell);
      EXPECT_EQ(Interface->text(QAccessible::Name).toStdString(), Port + " " + Column);
      EXPECT_EQ(Interface->text(QAccessible::Value).toStdString(), Cell->Caption());
    }
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(Form->Panel21->Widget())
                ->text(QAccessible::Value)
                .toStdString(),
            "FIRST-MODEM 1.0");

  QAccessibleInterface* Header = QAccessible::queryAccessibleInterface(Form->Panel10->Widget());
  ASSERT_NE(Header, nullptr);
  EXPECT_EQ(Header->role(), QAccessible::Button);
  EXPECT_EQ(Header->text(QAccessible::Name).toStdString(), "COM Port");
  QAccessibleActionInterface* Actions = Header->actionInterface();
  ASSERT_NE(Actions, nullptr);
  ASSERT_TRUE(Actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
  Actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(PortIndex, 0);
  EXPECT_TRUE(Form->Timer1->Enabled());
  EXPECT_EQ(Grid(*Form), TGrid(8, {"", ""}));
  ASSERT_TRUE(WaitScanOver());
  EXPECT_EQ(Grid(*Form), NoResponseExcept({{1, {"FIRST-MODEM 1.0", "OK"}}}));
}

// ---- Typing ----------------------------------------------------------------------------------

TEST_F(MainFormTest, TypingWhileAPortIsOpenSendsEachCharacterAtOnce) {
  ScriptedModem& First = AddModem("COM1", "FIRST-MODEM 1.0");
  CreateForm();
  ASSERT_TRUE(PumpUntil([&] { return Form->Timer3->Enabled(); }));
  ASSERT_TRUE(PumpUntil([&] { return First.Device().written() == "ATI3\r"; }));

  Type('x');
  ASSERT_TRUE(PumpUntil([&] { return First.Device().written() == "ATI3\rx"; }, 5s));
  Type('y');
  ASSERT_TRUE(PumpUntil([&] { return First.Device().written() == "ATI3\rxy"; }, 5s));
  // The memo keeps the typed characters too (the key is left unchanged).
  EXPECT_NE(Form->Memo1->Text().find('x'), std::string::npos);
}

// Control characters and 8-bit characters typed into the memo go to the port as their one byte,
// as a printable character does.
struct TKeyRow {
  const char* Case;
  Qt::Key Key;
  char16_t Character;  // what the keyboard produces for the key
  char Byte;           // what reaches the port
};

class TypedKeyReachesThePort : public MainFormTest,
                               public ::testing::WithParamInterface<TKeyRow> {};

TEST_P(TypedKeyReachesThePort, AsItsByte) {
  const TKeyRow& Row = GetParam();
  ScriptedModem& First = AddModem("COM1", "FIRST-MODEM 1.0");
  CreateForm();
  ASSERT_TRUE(PumpUntil([&] { return Form->Timer3->Enabled(); }));
  ASSERT_TRUE(PumpUntil([&] { return First.Device().written() == "ATI3\r"; }));

  QWidget* Focus = QApplication::focusWidget();
  ASSERT_NE(Focus, nullptr) << "no widget has the keyboard focus";
  QKeyEvent Press(QEvent::KeyPress, Row.Key, Qt::NoModifier, QString(QChar(Row.Character)));
  QApplication::sendEvent(Focus, &Press);
  QKeyEvent Release(QEvent::KeyRelease, Row.Key, Qt::NoModifier, QString(QChar(Row.Character)));
  QApplication::sendEvent(Focus, &Release);

  const std::string Expected = std::string("ATI3\r") + Row.Byte;
  EXPECT_TRUE(PumpUntil([&] { return First.Device().written().size() >= Expected.size(); }, 5s));
  EXPECT_EQ(First.Device().written().substr(0, Expected.size()), Expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, TypedKeyReachesThePort,
                         ::testing::Values(TKeyRow{"Return", Qt::Key_Return, u'\r', '\r'},
                                           TKeyRow{"Backspace", Qt::Key_Backspace, u'\b', '\b'},
                                           TKeyRow{"Escape", Qt::Key_Escape, u'\x1B', '\x1B'},
                                           TKeyRow{"LatinSmallEAcute", Qt::Key_Eacute, u'\u00E9',
                                                   '\xE9'},
                                           TKeyRow{"EuroSign", Qt::Key_unknown, u'\u20AC', '\x80'}),
                         [](const auto& Info) { return std::string(Info.param.Case); });

TEST_F(MainFormTest, TypingWhileNoPortIsOpenReachesNoDevice) {
  ScriptedModem& First = AddModem("COM1", "FIRST-MODEM 1.0");
  CreateForm();
  ASSERT_TRUE(WaitScanOver());
  const std::string Before = First.Device().written();

  Type('z');
  PumpFor(500ms);
  EXPECT_EQ(First.Device().written(), Before);
  EXPECT_EQ(Form->Memo1->Text(), "z");
}

// A block that cannot be added to the memo (its copy cannot be allocated) leaves Receiving set:
// typed keys are held back until the memo gets the focus again.
TEST_F(MainFormTest, FailedReceiveHoldsTypingBackUntilTheMemoIsEnteredAgain) {
  std::vector<std::string> Escaped;
  Application->SetOnException(
      [&](TObject*, const std::exception& E) { Escaped.emplace_back(E.what()); });
  win32ext::ScriptedDevice Device;
  ASSERT_TRUE(Device.link_as("COM1"));
  CreateForm();
  ASSERT_TRUE(PumpUntil([&] { return Form->Timer3->Enabled(); }));
  ASSERT_TRUE(PumpUntil([&] { return Device.written() == "ATI3\r"; }));

  // The read worker's block is the next allocation; the handler's copy is the one after it.
  win32ext::fail_next("LocalAlloc", ERROR_NOT_ENOUGH_MEMORY, 1, 1);
  Device.deliver("HELLO\r\n");
  ASSERT_TRUE(PumpUntil([&] { return !Escaped.empty(); }, 5s));
  EXPECT_EQ(Form->Memo1->Lines().Count(), 0) << "the block did not reach the memo";

  Type('a');
  PumpFor(500ms);
  EXPECT_EQ(Device.written(), "ATI3\r") << "held back while Receiving is still set";

  Form->Memo1->DoEnter();
  Type('b');
  ASSERT_TRUE(PumpUntil([&] { return Device.written() == "ATI3\rb"; }, 5s));
  Application->SetOnException(nullptr);
}

// A worker thread that cannot be created: StartComm raises and leaves COM1 half open, the
// exception goes to the application and the scan stops with no timer on. The half-open port is
// still closed by the next step, so a rescan finds COM1 again, and by FormDestroy.
class WorkerCannotBeCreated : public MainFormTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WorkerCannotBeCreated, StopsTheScanAndTheHalfOpenPortIsClosedLater) {
  const bool Rescan = GetParam();
  std::vector<std::string> Escaped;
  Application->SetOnException(
      [&](TObject*, const std::exception& E) { Escaped.emplace_back(E.what()); });
  ScriptedModem& First = AddModem("COM1", "FIRST-MODEM 1.0");
  CreateForm();
  win32ext::fail_next("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
  ASSERT_TRUE(PumpUntil([&] { return !Escaped.empty(); }, 10s));
  EXPECT_FALSE(AnyTimerOn()) << "the scan stops at the port";
  EXPECT_EQ(PortIndex, 1);
  ASSERT_TRUE(First.Device().is_open()) << "half open";

  if (Rescan) {
    ClickComPort();
    ASSERT_TRUE(WaitScanOver());
    EXPECT_EQ(First.Device().opens(), 2);
    EXPECT_EQ(Grid(*Form), NoResponseExcept({{1, {"FIRST-MODEM 1.0", "OK"}}}));
  }
  FreeAndNil(Form);
  EXPECT_FALSE(First.Device().is_open());
  Application->SetOnException(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Then, WorkerCannotBeCreated, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& ParamInfo) {
                           return ParamInfo.param ? std::string("Rescan")
                                                  : std::string("CloseTheWindow");
                         });

// ---- Watching the scan from outside (the report's way) --------------------------------------

TEST_F(MainFormTest, ScanWatchSeesTheNinthStepFinishTheScanOnce) {
  AddModem("COM2", "SECOND-MODEM 2.0");
  CreateForm();
  std::vector<TScanWatch::TOutcome> Ends;
  std::vector<TGrid> GridAtEnd;
  const TScanWatch Watch(*Form, [&](TScanWatch::TOutcome Outcome) {
    Ends.push_back(Outcome);
    GridAtEnd.push_back(Grid(*Form));
  });
  ASSERT_TRUE(WaitScanOver());
  ASSERT_EQ(Ends, std::vector<TScanWatch::TOutcome>{TScanWatch::soFinished});
  EXPECT_EQ(GridAtEnd[0], NoResponseExcept({{2, {"SECOND-MODEM 2.0", "OK"}}}));
  PumpFor(300ms);
  EXPECT_EQ(Ends.size(), 1u);
}

TEST_F(MainFormTest, ScanWatchSeesAScanThatStoppedAtAPort) {
  std::vector<std::string> Escaped;
  Application->SetOnException(
      [&](TObject*, const std::exception& E) { Escaped.emplace_back(E.what()); });
  AddModem("COM1", "FIRST-MODEM 1.0");
  CreateForm();
  std::vector<TScanWatch::TOutcome> Ends;
  const TScanWatch Watch(*Form, [&](TScanWatch::TOutcome Outcome) { Ends.push_back(Outcome); });
  win32ext::fail_next("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
  ASSERT_TRUE(PumpUntil([&] { return !Ends.empty(); }, 10s));
  EXPECT_EQ(Ends, std::vector<TScanWatch::TOutcome>{TScanWatch::soStopped});
  EXPECT_EQ(PortIndex, 1);
  EXPECT_EQ(Escaped.size(), 1u) << "the step's exception still goes on to the application";
  Application->SetOnException(nullptr);
}

// ---- The window ------------------------------------------------------------------------------

struct TSize {
  int Width, Height;
};

class ResizeSnapsBack : public MainFormTest, public ::testing::WithParamInterface<TSize> {};

TEST_P(ResizeSnapsBack, ByTheProgramAndByTheUser) {
  CreateForm();
  const TSize Size = GetParam();

  Form->SetClientWidth(Size.Width);
  Form->SetClientHeight(Size.Height);
  ASSERT_TRUE(
      PumpUntil([&] { return Form->ClientWidth() == 469 && Form->ClientHeight() == 300; }, 5s));

  // As dragging the border does: the window itself gets the new size.
  Form->Widget()->window()->resize(Size.Width, Size.Height);
  PumpFor(200ms);
  EXPECT_EQ(Form->ClientWidth(), 469);
  EXPECT_EQ(Form->ClientHeight(), 300);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeSnapsBack,
                         ::testing::Values(TSize{600, 400}, TSize{200, 100}, TSize{469, 120},
                                           TSize{1000, 300}, TSize{1, 1}));

TEST_F(MainFormTest, FormDestroyWithoutAnOpenPortReleasesTheLineBuffer) {
  const long Before = win32ext::local_blocks_outstanding();
  CreateForm();
  EXPECT_NE(LineBuffer, nullptr);
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Before + 1);
  FreeAndNil(Form);
  EXPECT_EQ(LineBuffer, nullptr);
  EXPECT_EQ(win32ext::local_blocks_outstanding(), Before);
  EXPECT_FALSE(PortOpened);
}

TEST_F(MainFormTest, FormDestroyWithAnOpenPortClosesIt) {
  ScriptedModem& First = AddModem("COM1", "FIRST-MODEM 1.0");
  CreateForm();
  ASSERT_TRUE(PumpUntil([&] { return Form->Timer3->Enabled(); }));
  ASSERT_TRUE(First.Device().is_open());

  FreeAndNil(Form);
  EXPECT_FALSE(First.Device().is_open()) << "FormDestroy stops the port before it returns";
  EXPECT_EQ(LineBuffer, nullptr);
}

// ---- The row routines ------------------------------------------------------------------------

// NoID, ClearID and the result step address the row PortIndex names; any value outside 1 to 8
// names no row, and then no cell changes.
class NoRowSelected : public MainFormTest, public ::testing::WithParamInterface<int> {};

TEST_P(NoRowSelected, RowRoutinesChangeNoCell) {
  CreateForm();
  Form->Timer1->SetEnabled(false);
  for (const TPortRow& Row : PortRows) {
    (Form->*Row.Ati3Cell)->SetCaption("before");
    (Form->*Row.Ath3Cell)->SetCaption("before");
  }
  const TGrid Before = Grid(*Form);

  PortIndex = GetParam();
  Form->NoID();
  EXPECT_EQ(Grid(*Form), Before);
  Form->ClearID();
  EXPECT_EQ(Grid(*Form), Before);
  Form->Timer2Timer(Form->Timer2);
  EXPECT_EQ(Grid(*Form), Before);
  EXPECT_TRUE(Form->Timer1->Enabled()) << "the result step still turns Timer1 on";
}

INSTANTIATE_TEST_SUITE_P(Values, NoRowSelected, ::testing::Values(0, 9, 10, -1));

TEST_F(MainFormTest, ClearAllIdEmptiesEveryRowAndLeavesPortIndexAtEight) {
  CreateForm();
  Form->Timer1->SetEnabled(false);
  for (int k = 1; k <= 8; ++k) {
    PortIndex = k;
    Form->NoID();
  }
  ASSERT_EQ(Grid(*Form), NoResponseExcept({}));
  Form->ClearAllID();
  EXPECT_EQ(Grid(*Form), TGrid(8, {"", ""}));
  EXPECT_EQ(PortIndex, 8);
}

}  // namespace
