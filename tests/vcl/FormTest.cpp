// Forms on the offscreen platform: the design's layout, focus on the covered memo, clicks that
// reach only the topmost control, the resize handler settling, and the PNG of a form.
#include <vcl/Forms.h>
#include <vcl/qt/NativeControl.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "support/QtTestSupport.h"
#include "support/TestForm.h"
#include "common/temp_folder.h"
#include "common/watchdog.h"

#include <cstdlib>
#include <string>

namespace {

using namespace std::chrono_literals;

const bool kOffscreen = vcl_test::UseOffscreenPlatform();

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kOffscreen);
    Form = NewForm<TTestForm>(nullptr);
  }
  void TearDown() override { FreeAndNil(Form); }

  void ShowAndWait() {
    Form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form->Widget()->windowHandle()));
    ASSERT_TRUE(
        vcl_test::RunUntil([&] { return QApplication::focusWidget() == Form->Memo1->Widget(); }));
  }
  void ClickAt(int X, int Y) {
    QTest::mouseClick(Form->Widget()->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(X, Y));
    vcl_test::RunFor(50ms);
  }

  quorvant::test::Watchdog Watchdog{60s, "form test"};
  TTestForm* Form = nullptr;
};

struct TBounds {
  const char* Name;
  int Left, Top, Width, Height;
};

TEST_F(FormTest, TheDesignIsReadAndTheAlignedControlsStackAsTheVclStacksThem) {
  EXPECT_EQ(Form->Creates, 1);
  EXPECT_EQ(Form->Caption(), "Quorvant  - ZELMO ");
  EXPECT_EQ(Form->Widget()->windowTitle(), QString("Quorvant  - ZELMO "));
  EXPECT_EQ(Form->ClientWidth(), 469);
  EXPECT_EQ(Form->ClientHeight(), 300);
  EXPECT_EQ(Form->ActiveControl(), Form->Memo1);
  const TBounds Expected[] = {{"Memo1", 0, 32, 469, 265},   {"Panel9", 0, 0, 469, 33},
                              {"Panel1", 0, 33, 469, 33},   {"Panel2", 0, 66, 469, 33},
                              {"Panel10", 1, 1, 67, 31},    {"Panel11", 68, 1, 196, 31},
                              {"Panel12", 264, 1, 204, 31}, {"Panel21", 68, 1, 196, 31},
                              {"Panel13", 264, 1, 204, 31}, {"SpeedButton1", 14, 4, 35, 25}};
  for (const TBounds& Row : Expected) {
    auto* Control = dynamic_cast<TControl*>(Form->FindComponent(Row.Name));
    ASSERT_NE(Control, nullptr) << Row.Name;
    EXPECT_EQ(Control->Left(), Row.Left) << Row.Name;
    EXPECT_EQ(Control->Top(), Row.Top) << Row.Name;
    EXPECT_EQ(Control->Width(), Row.Width) << Row.Name;
    EXPECT_EQ(Control->Height(), Row.Height) << Row.Name;
    EXPECT_EQ(Control->Widget()->geometry(), QRect(Row.Left, Row.Top, Row.Width, Row.Height))
        << Row.Name;
  }
  EXPECT_EQ(Form->Memo1->Lines().Count(), 1) << "one empty line";
  EXPECT_EQ(Form->Memo1->Font().Name(), "MS Sans Serif") << "controls use the form's font";
  EXPECT_EQ(Form->Memo1->Widget()->font().pixelSize(), 11);
}

TEST_F(FormTest, TheCoveredMemoHasTheFocusAndTypedKeysReachItsOnKeyPress) {
  ShowAndWait();
  EXPECT_TRUE(Form->Memo1->Focused());
  EXPECT_GE(Form->Enters, 1);
  // Shown centred (poScreenCenter), not at the design's 137, 91.
  const QRect Screen = Form->Widget()->screen()->availableGeometry();
  EXPECT_EQ(Form->Widget()->x(), Screen.x() + (Screen.width() - 469) / 2);
  EXPECT_EQ(Form->Widget()->y(), Screen.y() + (Screen.height() - 300) / 2);
  QTest::keyClicks(QApplication::focusWidget(), "AT");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(Form->Keys, "AT\r");
  EXPECT_EQ(Form->Memo1->Text(), "\r\nAT\r\n");
  // Clicking the panels and buttons above it leaves the focus where it is.
  ClickAt(30, 15);
  ClickAt(30, 78);
  ClickAt(300, 50);
  EXPECT_EQ(QApplication::focusWidget(), Form->Memo1->Widget());
  QTest::keyClick(QApplication::focusWidget(), 'x');
  EXPECT_EQ(Form->Keys, "AT\rx");
}

TEST_F(FormTest, AClickReachesOnlyTheTopmostControlUnderThePointer) {
  ShowAndWait();
  ClickAt(30, 15);  // "COM Port", above Panel9
  EXPECT_EQ(Form->Panel10Clicks, 1);
  ClickAt(30, 66 + 15);  // "COM2", above Panel2 and the memo
  EXPECT_EQ(Form->SpeedButton2Clicks, 1);
  ClickAt(30, 33 + 15);  // "COM1" handles nothing
  ClickAt(100, 15);      // "ATI3"
  ClickAt(8, 66 + 30);   // Panel2 itself, beside its button
  EXPECT_EQ(Form->Panel10Clicks, 1);
  EXPECT_EQ(Form->SpeedButton2Clicks, 1);
}

TEST_F(FormTest, OfTwoOverlappingSiblingsTheLaterOneGetsTheClick) {
  auto* Below = new TPanel(Form);
  auto* Above = new TPanel(Form);
  int BelowClicks = 0;
  int AboveClicks = 0;
  Below->SetParent(Form);
  Below->SetBounds(100, 150, 100, 100);
  Below->SetOnClick([&](TObject*) { ++BelowClicks; });
  Above->SetParent(Form);
  Above->SetBounds(150, 200, 100, 60);
  Above->SetOnClick([&](TObject*) { ++AboveClicks; });
  ShowAndWait();
  ClickAt(170, 220);  // both lie here
  EXPECT_EQ(AboveClicks, 1);
  EXPECT_EQ(BelowClicks, 0);
  ClickAt(110, 160);  // only the lower one
  EXPECT_EQ(BelowClicks, 1);
  Below->BringToFront();
  ClickAt(170, 220);
  EXPECT_EQ(BelowClicks, 2);
  EXPECT_EQ(AboveClicks, 1);
}

TEST_F(FormTest, TheResizeHandlerRestoresTheSizeAndSettles) {
  ShowAndWait();
  const int Before = Form->Resizes;
  // As a window manager does when the user drags the border.
  Form->Widget()->resize(600, 400);
  EXPECT_TRUE(vcl_test::RunUntil(
      [&] { return Form->Resizes > Before && Form->Widget()->size() == QSize(469, 300); }));
  vcl_test::RunFor(200ms);
  const int Settled = Form->Resizes;
  vcl_test::RunFor(200ms);
  EXPECT_EQ(Form->Resizes, Settled) << "no further resize once the size is back";
  EXPECT_EQ(Form->ClientWidth(), 469);
  EXPECT_EQ(Form->ClientHeight(), 300);
  EXPECT_EQ(Form->Widget()->size(), QSize(469, 300));
  // Setting the size the form already has raises nothing.
  Form->SetClientWidth(469);
  Form->SetClientHeight(300);
  EXPECT_EQ(Form->Resizes, Settled);
  // The rows follow the width of the form while it changes and come back with it.
  EXPECT_EQ(Form->Panel13->Left(), 264);
}

// Counts the paints a widget gets.
class TPaintCounter : public QObject {
 public:
  int Paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) {
      ++Paints;
    }
    return false;
  }
};

TEST_F(FormTest, WritingTheCaptionAPanelAlreadyHasChangesNothing) {
  ShowAndWait();
  Form->Panel21->SetCaption("NO Response");
  vcl_test::RunFor(100ms);
  TPaintCounter Counter;
  Form->Panel21->Widget()->installEventFilter(&Counter);
  Form->Panel21->SetCaption("NO Response");
  vcl_test::RunFor(100ms);
  EXPECT_EQ(Counter.Paints, 0);
  Form->Panel21->SetCaption("");
  EXPECT_TRUE(vcl_test::RunUntil([&] { return Counter.Paints > 0; }));
  Form->Panel21->Widget()->removeEventFilter(&Counter);
}

TEST_F(FormTest, APngOfTheFormShowsItAsItStands) {
  Form->Panel21->SetCaption("U.S. Robotics");
  const quorvant::test::TempFolder Folder;
  const std::string File = Folder.file("form.png");
  // Not shown at all: offscreen reports and scripts save a form they never show.
  ASSERT_TRUE(SaveFormImage(*Form, File));
  QImage Image(QString::fromStdString(File));
  ASSERT_FALSE(Image.isNull());
  EXPECT_EQ(Image.size(), QSize(469, 300));
  const QColor Face(212, 208, 200);
  EXPECT_EQ(Image.pixelColor(5, 298), Face) << "the strip below the rows is the form";
  EXPECT_EQ(Image.pixelColor(0, 0), QColor(255, 255, 255)) << "the header's raised bevel";
  EXPECT_EQ(Image.pixelColor(468, 32), QColor(128, 128, 128)) << "its shadow";
  // The caption is drawn: the cell is not all face colour.
  bool Text = false;
  for (int X = 69; X < 263 && !Text; ++X) {
    for (int Y = 34; Y < 65 && !Text; ++Y) {
      Text = Image.pixelColor(X, Y) != Face;
    }
  }
  EXPECT_TRUE(Text);
  EXPECT_FALSE(SaveFormImage(*Form, Folder.file("missing/form.png")));
}

}  // namespace
