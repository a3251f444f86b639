// TForm1 on the USER32 backend, as the system shows it: every windowed control is a window at
// its design rectangle, the speed buttons are not windows, the memo lies under the nine rows,
// the restore rule holds against the system's own sizing, and the memo is an EDIT control whose
// lines are the lines it shows. No test here pumps the form's timers, so no port is opened.
#include "app/Main.h"

#include <vcl/user32/NativeControl.h>

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// Each test gets a form of its own, so a size, text or handler one test sets can't reach the next.
// The form is created but not shown; a test that needs focus has to call Show itself.
class MainFormWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { Form = NewForm<TForm1>(nullptr); }
  // NewForm was given nullptr, so the fixture has to free the form itself.
  void TearDown() override { FreeAndNil(Form); }

  // Where Control's window lies in the form's client area.
  RECT WindowRectInForm(const TControl& Control) const {
    RECT Rect{};
    GetWindowRect(Control.Widget()->Handle(), &Rect);
    // GetWindowRect answers in screen coordinates. A count of 2 maps the RECT as two points,
    // left/top and right/bottom, so its width and height survive the move into client coordinates.
    MapWindowPoints(nullptr, Form->Widget()->Handle(), reinterpret_cast<POINT*>(&Rect), 2);
    return Rect;
  }
  // GetClientRect puts left and top at 0, so right and bottom are the client width and height.
  RECT ClientRect() const {
    RECT Rect{};
    GetClientRect(Form->Widget()->Handle(), &Rect);
    return Rect;
  }

  TForm1* Form = nullptr;
};

// A position and a size, unlike RECT, which holds two corners.
struct TCell {
  int Left, Top, Width, Height;
};

TEST_F(MainFormWindowsTest, EveryPanelAndTheMemoIsAWindowAtItsDesignRectangle) {
  struct TRow {
    TWinControl* Control;
    TCell InForm;
  };
  std::vector<TRow> Rows = {
      {Form->Memo1, {0, 32, 469, 265}},   {Form->Panel9, {0, 0, 469, 33}},
      {Form->Panel10, {1, 1, 67, 31}},    {Form->Panel11, {68, 1, 196, 31}},
      {Form->Panel12, {264, 1, 204, 31}},
  };
  TPanel* const RowPanels[] = {Form->Panel1, Form->Panel2, Form->Panel3, Form->Panel4,
                               Form->Panel5, Form->Panel6, Form->Panel7, Form->Panel8};
  // Rows follow each other every 33 pixels below the heading row. For k = 3 the row's top is 99
  // and its cells start at 100, one pixel inside the panel; row 8 ends at 297, where the memo ends
  // too.
  for (int k = 1; k <= 8; ++k) {
    Rows.push_back({RowPanels[k - 1], {0, 33 * k, 469, 33}});
    // PortRows holds pointers to members of TForm1, so each entry has to be applied to this form
    // to get the panel.
    Rows.push_back({Form->*PortRows[k - 1].Ati3Cell, {68, 33 * k + 1, 196, 31}});
    Rows.push_back({Form->*PortRows[k - 1].Ath3Cell, {264, 33 * k + 1, 204, 31}});
  }
  const RECT Client = ClientRect();
  EXPECT_EQ(Client.right, 469);
  EXPECT_EQ(Client.bottom, 300);
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Control->Name());
    HWND Window = Row.Control->Widget()->Handle();
    // Fatal, because the checks after it need a real window.
    ASSERT_NE(Window, nullptr);
    EXPECT_EQ(GetParent(Window), Row.Control->Parent()->Widget()->Handle());
    const RECT Rect = WindowRectInForm(*Row.Control);
    EXPECT_EQ(Rect.left, Row.InForm.Left);
    EXPECT_EQ(Rect.top, Row.InForm.Top);
    EXPECT_EQ(Rect.right - Rect.left, Row.InForm.Width);
    EXPECT_EQ(Rect.bottom - Rect.top, Row.InForm.Height);
  }
}

// The width of an icon's picture, or 0 when it has none.
int IconWidth(HICON Icon) {
  ICONINFO Info{};
  if (Icon == nullptr || !GetIconInfo(Icon, &Info)) {
    return 0;
  }
  BITMAP Picture{};
  // A black-and-white icon has no colour bitmap. Its mask is then twice as high but no wider, so
  // the width still holds.
  GetObjectA(Info.hbmColor != nullptr ? Info.hbmColor : Info.hbmMask, sizeof Picture, &Picture);
  // GetIconInfo makes new bitmaps that the caller must delete. The icon itself stays with its
  // window and is not destroyed here.
  DeleteObject(Info.hbmColor);
  DeleteObject(Info.hbmMask);
  return Picture.bmWidth;
}

// This test program carries the programs' resources, MAINICON among them: the title bar and the
// task bar show it, each at its own size, not the system's default picture.
TEST_F(MainFormWindowsTest, TheWindowShowsTheProgramsIconAtTheTitleBarsAndTheTaskBarsSizes) {
  HWND Window = Form->Widget()->Handle();
  const auto Small = reinterpret_cast<HICON>(SendMessageA(Window, WM_GETICON, ICON_SMALL, 0));
  const auto Big = reinterpret_cast<HICON>(SendMessageA(Window, WM_GETICON, ICON_BIG, 0));
  // With no icon set, IconWidth gives 0, which fails against the system's size.
  EXPECT_EQ(IconWidth(Small), GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(IconWidth(Big), GetSystemMetrics(SM_CXICON));
}

TEST_F(MainFormWindowsTest, SpeedButtonsAreNoWindowsSoTheirRowPanelIsWhatThePointerMeets) {
  TPanel* const RowPanels[] = {Form->Panel1, Form->Panel2, Form->Panel3, Form->Panel4,
                               Form->Panel5, Form->Panel6, Form->Panel7, Form->Panel8};
  TSpeedButton* const Buttons[] = {Form->SpeedButton1, Form->SpeedButton2, Form->SpeedButton3,
                                   Form->SpeedButton4, Form->SpeedButton5, Form->SpeedButton6,
                                   Form->SpeedButton7, Form->SpeedButton8};
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE("COM" + std::to_string(k));
    const TSpeedButton& Button = *Buttons[k - 1];
    EXPECT_EQ(Button.Widget()->Handle(), nullptr);
    // The centre is in the row panel's client coordinates, as ChildWindowFromPointEx expects.
    const POINT Centre{Button.Left() + Button.Width() / 2, Button.Top() + Button.Height() / 2};
    HWND Row = RowPanels[k - 1]->Widget()->Handle();
    // The call returns the parent itself when no child holds the point. CWP_ALL counts hidden and
    // disabled children too, so even an invisible button window would fail this.
    EXPECT_EQ(ChildWindowFromPointEx(Row, Centre, CWP_ALL), Row);
  }
}

TEST_F(MainFormWindowsTest, TheMemoLiesUnderTheNineRowsEverywhere) {
  HWND FormWindow = Form->Widget()->Handle();
  HWND Memo = Form->Memo1->Widget()->Handle();
  // The steps land on the last pixels as well: Y runs 32, 36 to 296 and X runs 0, 13 to 468. Only
  // direct children of the form are looked at, so a hit is a whole row or the memo.
  for (int Y = 32; Y < 297; Y += 4) {
    for (int X = 0; X < 469; X += 13) {
      HWND Hit = ChildWindowFromPointEx(FormWindow, POINT{X, Y}, CWP_SKIPINVISIBLE);
      ASSERT_NE(Hit, Memo) << X << "," << Y;
      ASSERT_NE(Hit, FormWindow) << X << "," << Y;
    }
  }
}

struct TSize {
  int Width, Height;
};

class ResizeSnapsBackOnUser32 : public MainFormWindowsTest,
                                public ::testing::WithParamInterface<TSize> {};

TEST_P(ResizeSnapsBackOnUser32, ByTheProgramAndByTheSystem) {
  const TSize Size = GetParam();
  // These set the client size, while SetWindowPos below sets the outer frame, so the same numbers
  // ask for different client areas.
  Form->SetClientWidth(Size.Width);
  Form->SetClientHeight(Size.Height);
  EXPECT_EQ(Form->ClientWidth(), 469);
  EXPECT_EQ(Form->ClientHeight(), 300);

  // As dragging the border does: the system gives the window a new frame.
  SetWindowPos(Form->Widget()->Handle(), nullptr, 0, 0, Size.Width, Size.Height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The system's rectangle and the form's own figures are both checked, so a stale size on either
  // side shows.
  const RECT Client = ClientRect();
  EXPECT_EQ(Client.right, 469);
  EXPECT_EQ(Client.bottom, 300);
  EXPECT_EQ(Form->ClientWidth(), 469);
  EXPECT_EQ(Form->ClientHeight(), 300);
}

// Too large, too small, only the height wrong, only the width wrong, and the extreme of one pixel.
INSTANTIATE_TEST_SUITE_P(Sizes, ResizeSnapsBackOnUser32,
                         ::testing::Values(TSize{600, 400}, TSize{200, 100}, TSize{469, 120},
                                           TSize{1000, 300}, TSize{1, 1}));

TEST_F(MainFormWindowsTest, TheMemoIsAnEditControlWithTheFocusOnceTheFormIsShown) {
  HWND Memo = Form->Memo1->Widget()->Handle();
  char ClassName[16] = {};
  GetClassNameA(Memo, ClassName, sizeof ClassName);
  EXPECT_STREQ(ClassName, "Edit");
  const LONG_PTR Style = GetWindowLongPtrA(Memo, GWL_STYLE);
  EXPECT_TRUE(Style & ES_MULTILINE);
  EXPECT_TRUE(Style & ES_WANTRETURN);
  EXPECT_FALSE(Style & ES_AUTOHSCROLL) << "an edit control without it wraps words";
  EXPECT_EQ(Form->Memo1->TabOrder(), 0);

  int Entered = 0;
  // Set before Show, so that the focus arriving with it is counted, and counted once.
  Form->Memo1->SetOnEnter([&](TObject*) { ++Entered; });
  Form->Show();
  EXPECT_EQ(GetFocus(), Memo);
  EXPECT_TRUE(Form->Memo1->Focused());
  EXPECT_EQ(Entered, 1);
}

TEST_F(MainFormWindowsTest, LinesCountTheWrappedLinesTheControlShows) {
  TMemo& Memo = *Form->Memo1;
  std::string Long;
  for (int Word = 0; Word < 60; ++Word) {
    Long += "word" + std::to_string(Word) + " ";
  }
  Long += "end";
  Memo.Clear();  // the design's memo holds one empty line
  Memo.Lines().Add("first");
  Memo.Lines().Add(Long);
  const int Count = Memo.Lines().Count();
  // If the long text wraps into n lines, the control reports n + 2 and Lines counts n + 1.
  EXPECT_EQ(Count,
            static_cast<int>(SendMessageA(Memo.Widget()->Handle(), EM_GETLINECOUNT, 0, 0)) - 1)
      << "the empty line after the last line break is not counted";
  // Without wrapping the count would be exactly 2.
  ASSERT_GT(Count, 2) << "the long line wraps at the memo's width";
  EXPECT_EQ(Memo.Lines()[0], "first");
  std::string Joined;
  for (int Index = 1; Index < Count; ++Index) {
    Joined += Memo.Lines()[Index];
  }
  // Wrapping adds no characters and drops none, so the pieces joined without a separator give the
  // text back, spaces at the breaks included.
  EXPECT_EQ(Joined, Long);
  // The uncounted last line can still be read, one past the last counted index.
  EXPECT_EQ(Memo.Lines()[Count], "");
  EXPECT_EQ(Memo.Text(), "first\r\n" + Long + "\r\n");
}

TEST_F(MainFormWindowsTest, TypedCharactersReachOnKeyPressFirst) {
  TMemo& Memo = *Form->Memo1;
  Memo.Clear();
  std::string Pressed;
  // Key is a reference, so what the handler leaves in it is what the memo takes: a goes in as b, x
  // is dropped, c passes unchanged.
  Memo.SetOnKeyPress([&](TObject*, char& Key) {
    Pressed += Key;
    if (Key == 'x') {
      Key = 0;  // dropped
    } else if (Key == 'a') {
      Key = 'b';
    }
  });
  HWND Edit = Memo.Widget()->Handle();
  for (const char Key : std::string("axc")) {
    // SendMessageA returns after the character is handled, so no message loop is needed. The cast
    // keeps a char above 127 from being sign-extended, and the 1 is the repeat count.
    SendMessageA(Edit, WM_CHAR, static_cast<unsigned char>(Key), 1);
  }
  EXPECT_EQ(Pressed, "axc");
  EXPECT_EQ(Memo.Text(), "bc");
  // Read from the window directly, so the control's own text is checked besides the memo's.
  char Shown[8] = {};
  GetWindowTextA(Edit, Shown, sizeof Shown);
  EXPECT_STREQ(Shown, "bc");
  // The caret stands after the two characters that went in, not after three.
  EXPECT_EQ(Memo.SelStart(), 2);
}

}  // namespace
