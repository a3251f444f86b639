// A form's description round trip: written without the values equal to their defaults, read
// back into an equal form.
#include <vcl/Classes.h>
#include <vcl/Forms.h>

#include <gtest/gtest.h>

#include "support/QtTestSupport.h"
#include "support/TestForm.h"

#include <string>

namespace {

// Initialised before main() starts the tests, so the platform is chosen before any form is
// created.
const bool kOffscreen = vcl_test::UseOffscreenPlatform();

TEST(FormDescriptionQt, TheRoundTripLeavesOutDefaultsAndKeepsEverythingElse) {
  ASSERT_TRUE(kOffscreen);
  TTestForm* Form = NewForm<TTestForm>(nullptr);
  const std::string Written = WriteComponentText(*Form);

  // The closing newline pins the whole value: "ClientWidth = 469" followed by more digits would
  // not match.
  for (const char* Kept :
       {"object Form1: TTestForm\n", "  ActiveControl = Memo1\n", "  AutoScroll = False\n",
        "  Caption = 'Quorvant  - ZELMO '\n", "  ClientHeight = 300\n", "  ClientWidth = 469\n",
        "  Position = poScreenCenter\n", "  OnCreate = FormCreate\n", "    Align = alTop\n",
        "      Caption = 'COM Port'\n", "      OnClick = Panel10Click\n",
        "    OnKeyPress = Memo1KeyPress\n", "    Enabled = False\n", "    Interval = 100\n",
        "  object Timer1: TTimer\n", "  HorzScrollBar.Visible = False\n",
        "  VertScrollBar.Visible = False\n", "  OldCreateOrder = False\n"}) {
    EXPECT_NE(Written.find(Kept), std::string::npos) << Kept << "\n" << Written;
  }
  // The two spaces before Visible matter: the scroll bars' "HorzScrollBar.Visible = " is written
  // and must not count as a hit. The outer Width and Height stay out because the client size is
  // written instead.
  for (const char* Default :
       {"Font.", "Color = ", "WordWrap", "WantReturns", "BevelOuter", "BevelWidth", "  Visible = ",
        "ParentFont", "Tag = ", "Align = alNone", "TabStop", "Width = 477", "Height = 327"}) {
    EXPECT_EQ(Written.find(Default), std::string::npos) << Default << "\n" << Written;
  }
  // In creation order: the memo first, the header row after the port rows, the timer last.
  EXPECT_LT(Written.find("object Memo1"), Written.find("object Panel1"));
  EXPECT_LT(Written.find("object Panel2"), Written.find("object Panel9"));
  EXPECT_LT(Written.find("object Panel9"), Written.find("object Timer1"));

  auto* Again = new TTestForm(nullptr);  // freed below; read without its registered design
  ReadComponentText(*Again, Written, "written");
  EXPECT_EQ(WriteComponentText(*Again), Written);
  // Comparing texts alone would miss a value that is lost in reading and writing alike, so a few
  // are read from the form itself.
  EXPECT_EQ(Again->Panel13->Left(), 264);
  EXPECT_EQ(Again->Panel1->Top(), 33);
  EXPECT_FALSE(Again->Timer1->Enabled());
  FreeAndNil(Again);
  FreeAndNil(Form);
}

TEST(FormDescriptionQt, DescriptionsBuiltInAsQtResourcesAreFound) {
  // tests/vcl/ResourceForm.dfm, compiled in by quorvant_vcl_add_forms().
  const std::optional<std::string> Text = FindFormDescription("ResourceForm.dfm");
  // Must stop the test on failure, as the lines below dereference the text.
  ASSERT_TRUE(Text.has_value());
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(Text->rfind("object ResourceForm: TForm", 0), 0u) << *Text;
  TForm* Form = NewForm<TForm>(nullptr);
  ReadComponentText(*Form, *Text, "ResourceForm.dfm");
  EXPECT_EQ(Form->Caption(), "From a resource");
  EXPECT_EQ(Form->ClientWidth(), 200);
  FreeAndNil(Form);
  // An unknown name gives an empty result here, whereas creating a form whose registered
  // description is missing throws, as the next test shows.
  EXPECT_FALSE(FindFormDescription("NoSuchForm.dfm").has_value());
}

TEST(FormDescriptionQt, AMissingDesignFailsCreation) {
  class TOrphan : public TForm {
   public:
    // Asking for the table in the constructor registers the class, and with it the name of its
    // description, by the time the first instance exists.
    explicit TOrphan(TComponent* AOwner) : TForm(AOwner) { ClassInfo(); }
    static const TMetaClass& ClassInfo() {
      static const TMetaClass& Info =
          TClassBuilder<TOrphan, TForm>("TOrphan").Description("Nowhere.dfm").Register();
      return Info;
    }
  };
  EXPECT_THROW(NewForm<TOrphan>(nullptr), EReadError);
}

}  // namespace
