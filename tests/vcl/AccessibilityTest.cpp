// What assistive technology learns of the controls, asked through Qt's accessibility interfaces
// as a screen reader's bridge asks: the probe's grid of panels (a header row above port rows)
// names each cell by its row and its column and gives its caption as its value; header cells are
// column headers; what reacts to a click is a button whose press action clicks it. A control's
// hint is its tooltip and its accessible description.
#include <vcl/Forms.h>
#include <vcl/qt/NativeControl.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

#include <gtest/gtest.h>

#include "support/QtTestSupport.h"
#include "support/TestForm.h"

#include <string>
#include <vector>

namespace {

const bool kOffscreen = vcl_test::UseOffscreenPlatform();

QAccessibleInterface* InterfaceOf(const TControl* Control) {
  return QAccessible::queryAccessibleInterface(Control->Widget());
}

std::string Text(const TControl* Control, QAccessible::Text Which) {
  return InterfaceOf(Control)->text(Which).toStdString();
}

bool HasPress(const TControl* Control) {
  QAccessibleActionInterface* Actions = InterfaceOf(Control)->actionInterface();
  return Actions != nullptr &&
         Actions->actionNames().contains(QAccessibleActionInterface::pressAction());
}

class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kOffscreen);
    Form = NewForm<TTestForm>(nullptr);
    Form->Show();
  }
  void TearDown() override { FreeAndNil(Form); }

  TTestForm* Form = nullptr;
};

TEST_F(AccessibilityTest, EachControlOfTheGridTellsItsRoleNameValueAndWhetherItCanBePressed) {
  Form->Panel21->SetCaption("FIRST-MODEM 1.0");
  Form->Panel14->SetCaption("OK");
  struct TRow {
    TControl* Control;
    QAccessible::Role Role;
    std::string Name, Value;
    bool Press;
  };
  const std::vector<TRow> Rows = {
      // The header: COM Port handles a click, the other two are column headers.
      {Form->Panel10, QAccessible::Button, "COM Port", "", true},
      {Form->Panel11, QAccessible::ColumnHeader, "ATI3", "", false},
      {Form->Panel12, QAccessible::ColumnHeader, "ATH3", "", false},
      // The port rows: a button, whether or not it has a handler, then the two cells.
      {Form->SpeedButton1, QAccessible::Button, "COM1", "", true},
      {Form->Panel21, QAccessible::Cell, "COM1 ATI3", "FIRST-MODEM 1.0", false},
      {Form->Panel13, QAccessible::Cell, "COM1 ATH3", "", false},
      {Form->SpeedButton2, QAccessible::Button, "COM2", "", true},
      {Form->Panel22, QAccessible::Cell, "COM2 ATI3", "", false},
      {Form->Panel14, QAccessible::Cell, "COM2 ATH3", "OK", false},
      // The rows themselves: the header's caption lies under its cells and is never seen.
      {Form->Panel9, QAccessible::Pane, "", "", false},
      {Form->Panel1, QAccessible::Pane, "", "", false},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Control->Name());
    QAccessibleInterface* Interface = InterfaceOf(Row.Control);
    ASSERT_NE(Interface, nullptr);
    EXPECT_TRUE(Interface->isValid());
    EXPECT_EQ(Interface->role(), Row.Role);
    EXPECT_EQ(Text(Row.Control, QAccessible::Name), Row.Name);
    EXPECT_EQ(Text(Row.Control, QAccessible::Value), Row.Value);
    EXPECT_EQ(HasPress(Row.Control), Row.Press);
  }
}

TEST_F(AccessibilityTest, CellsFollowTheirCaptionAndTheLayout) {
  EXPECT_EQ(Text(Form->Panel22, QAccessible::Value), "");
  Form->Panel22->SetCaption("NO Response");
  EXPECT_EQ(Text(Form->Panel22, QAccessible::Value), "NO Response");
  // Bytes of Windows-1252, as the cell shows them.
  Form->Panel22->SetCaption("\x80 5\xB0");
  EXPECT_EQ(Text(Form->Panel22, QAccessible::Value), "\u20AC 5\u00B0");

  // Renaming a header cell or a row's button renames the cells under and beside it.
  Form->Panel11->SetCaption("Identity");
  Form->SpeedButton2->SetCaption("Modem");
  EXPECT_EQ(Text(Form->Panel22, QAccessible::Name), "Modem Identity");
  EXPECT_EQ(Text(Form->Panel13, QAccessible::Name), "COM1 ATH3");

  // A row on its own is no grid: without the header its panels are plain panes named by what
  // they show.
  Form->Panel9->SetVisible(false);
  Form->Panel2->SetVisible(false);
  EXPECT_EQ(InterfaceOf(Form->Panel21)->role(), QAccessible::Pane);
  Form->Panel21->SetCaption("text");
  EXPECT_EQ(Text(Form->Panel21, QAccessible::Name), "text");
  EXPECT_EQ(Text(Form->Panel21, QAccessible::Value), "");
}

TEST_F(AccessibilityTest, PressClicksAsTheMouseDoesAndNothingWhileDisabled) {
  struct TRow {
    TControl* Control;
    const int* Clicks;
  };
  const std::vector<TRow> Rows = {{Form->Panel10, &Form->Panel10Clicks},
                                  {Form->SpeedButton2, &Form->SpeedButton2Clicks}};
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Control->Name());
    QAccessibleActionInterface* Actions = InterfaceOf(Row.Control)->actionInterface();
    ASSERT_NE(Actions, nullptr);
    Actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(*Row.Clicks, 1);

    Row.Control->SetEnabled(false);
    EXPECT_TRUE(InterfaceOf(Row.Control)->state().disabled);
    Actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(*Row.Clicks, 1);
    Row.Control->SetEnabled(true);
  }
  // A panel without a handler has nothing to press, and pressing it anyway does nothing.
  EXPECT_FALSE(HasPress(Form->Panel11));
  InterfaceOf(Form->Panel11)
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(Form->Panel10Clicks, 1);
}

// What the pointer resting on a control shows: Qt's tooltip event, as the pointer's rest sends it.
// A widget with nothing to show leaves the event unaccepted (a tooltip already up fades later).
std::string TooltipShownOver(TControl* Control) {
  QWidget* Widget = Control->Widget();
  const QPoint Inside(4, 4);
  QHelpEvent Rest(QEvent::ToolTip, Inside, Widget->mapToGlobal(Inside));
  QApplication::sendEvent(Widget, &Rest);
  return Rest.isAccepted() && QToolTip::isVisible() ? QToolTip::text().toStdString()
                                                    : std::string();
}

TEST_F(AccessibilityTest, AHintIsTheControlsTooltipAndItsDescriptionUntilItIsTakenAway) {
  // Windows-1252 text, as every text of the layer: 0xE9 is an e with an acute accent.
  Form->Panel21->SetHint("held by mgetty (pid 42); caf\xe9");
  EXPECT_EQ(Text(Form->Panel21, QAccessible::Description), "held by mgetty (pid 42); caf\u00e9");
  EXPECT_EQ(TooltipShownOver(Form->Panel21), "held by mgetty (pid 42); caf\u00e9");
  // The caption and the name are the cell's as before.
  EXPECT_EQ(Text(Form->Panel21, QAccessible::Name), "COM1 ATI3");
  EXPECT_EQ(Text(Form->Panel13, QAccessible::Description), "");
  EXPECT_EQ(TooltipShownOver(Form->Panel13), "");

  Form->Panel21->SetHint("");
  EXPECT_EQ(Text(Form->Panel21, QAccessible::Description), "");
  EXPECT_EQ(TooltipShownOver(Form->Panel21), "");
}

}  // namespace
