// The report's text form of the grid: the escaping rule byte by byte, the eight rows read from
// the cells of a real form, and the layout lines of its controls.
#include "app/ReportTable.h"

#include "app/Main.h"

#include <vcl/Forms.h>
#include <vcl/TMemo.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

const bool Offscreen = [] { return setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0; }();

struct EscapeRow {
  std::string cell;
  std::string text;
};

class EscapeCellRows : public ::testing::TestWithParam<EscapeRow> {};

TEST_P(EscapeCellRows, WritesPrintableAsciiAndHexForEverythingElse) {
  EXPECT_EQ(EscapeCell(GetParam().cell), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, EscapeCellRows,
    ::testing::Values(EscapeRow{"", ""}, EscapeRow{"V3.000-V90_2M_DLS", "V3.000-V90_2M_DLS"},
                      EscapeRow{" ~", " ~"},  // the first and last printable bytes
                      EscapeRow{"a\\b", "a\\\\b"}, EscapeRow{"ATH3\r", "ATH3\\x0d"},
                      EscapeRow{"\t\n", "\\x09\\x0a"}, EscapeRow{std::string(1, '\0'), "\\x00"},
                      EscapeRow{"\x1f\x7f", "\\x1f\\x7f"}, EscapeRow{"\x80\xff", "\\x80\\xff"},
                      EscapeRow{"caf\xe9", "caf\\xe9"}, EscapeRow{"\\x41", "\\\\x41"}));

TEST(ReportTable, GivesTheEightRowsInOrderFromTheCells) {
  ASSERT_TRUE(Offscreen);
  TForm1* Form = NewForm<TForm1>(nullptr);
  Form->Timer1->SetEnabled(false);
  for (int k = 1; k <= 8; ++k) {
    (Form->*PortRows[k - 1].Ati3Cell)->SetCaption("i" + std::to_string(k));
    (Form->*PortRows[k - 1].Ath3Cell)->SetCaption(k == 4 ? "h\t4" : "");
  }
  EXPECT_EQ(ReportTable(*Form),
            "COM1\ti1\t\nCOM2\ti2\t\nCOM3\ti3\t\nCOM4\ti4\th\\x094\nCOM5\ti5\t\nCOM6\ti6\t\n"
            "COM7\ti7\t\nCOM8\ti8\t\n");
  FreeAndNil(Form);
}

// Each line gives a control's rectangle in the form's client area: its own position plus its
// parents', found here by walking the parents (not from the backend), and its text escaped (a
// memo's text, another control's caption).
TEST(ReportLayout, GivesEachControlsRectangleInTheFormAndItsText) {
  ASSERT_TRUE(Offscreen);
  TForm1* Form = NewForm<TForm1>(nullptr);
  Form->Timer1->SetEnabled(false);
  Form->Panel24->SetCaption("a\tb");
  std::vector<std::string> Expected = {"Form1\t0\t0\t469\t300\t" + EscapeCell(Form->Caption())};
  for (int i = 0; i < Form->ComponentCount(); ++i) {
    const auto* Control = dynamic_cast<const TControl*>(Form->Components(i));
    if (Control == nullptr) {
      continue;
    }
    int Left = Control->Left();
    int Top = Control->Top();
    for (const TControl* Parent = Control->Parent(); Parent != Form; Parent = Parent->Parent()) {
      Left += Parent->Left();
      Top += Parent->Top();
    }
    Expected.push_back(
        Control->Name() + "\t" + std::to_string(Left) + "\t" + std::to_string(Top) + "\t" +
        std::to_string(Control->Width()) + "\t" + std::to_string(Control->Height()) + "\t" +
        EscapeCell(Control == Form->Memo1 ? Form->Memo1->Text() : Control->Caption()));
  }
  std::vector<std::string> Lines;
  std::istringstream Layout(ReportLayout(*Form));
  for (std::string Line; std::getline(Layout, Line);) {
    Lines.push_back(Line);
  }
  EXPECT_EQ(Lines, Expected);
  // Every control of the design has its line: the form, the memo, nine rows, eight buttons, the
  // header's three cells and sixteen result cells.
  EXPECT_EQ(Lines.size(), 38U);
  FreeAndNil(Form);
}

}  // namespace
