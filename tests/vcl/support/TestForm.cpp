/*
 * Gives TTestForm its run-time class data: a form description held as text and a table that ties
 * the names used in that text to C++ members. The form's constructor calls ClassInfo, so creating
 * the first form registers both. The names in the text have to match the strings passed to Field
 * and Method, so a renamed control or handler must be changed in each place.
 */
#include "TestForm.h"

#include <vcl/FormDescription.h>

// The raw string opens directly with "object", so no blank line comes before the root. Three rows
// 33 high stack from the top: Panel9 at 0, Panel1 at 33 and Panel2 at 66, ending at 99. Memo1 runs
// from 32 to 297 and so shares 67 pixels with them. Inside a row the columns also add up: 68 + 196
// = 264, and 264 + 204 = 468. Timer1 starts disabled.
const char* const kTestFormDescription = R"(object Form1: TTestForm
  Left = 137
  Top = 91
  Width = 477
  Height = 327
  ActiveControl = Memo1
  AutoScroll = False
  Caption = 'Quorvant  - ZELMO '
  ClientHeight = 300
  ClientWidth = 469
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  HorzScrollBar.Visible = False
  OldCreateOrder = False
  Position = poScreenCenter
  VertScrollBar.Visible = False
  OnCreate = FormCreate
  OnResize = FormResize
  PixelsPerInch = 96
  TextHeight = 13
  object Memo1: TMemo
    Left = 0
    Top = 32
    Width = 469
    Height = 265
    Lines.Strings = (
      '')
    TabOrder = 0
    OnEnter = Memo1Enter
    OnKeyPress = Memo1KeyPress
  end
  object Panel1: TPanel
    Left = 0
    Top = 33
    Width = 469
    Height = 33
    Align = alTop
    TabOrder = 1
    object SpeedButton1: TSpeedButton
      Left = 14
      Top = 4
      Width = 35
      Height = 25
      Caption = 'COM1'
    end
    object Panel21: TPanel
      Left = 68
      Top = 1
      Width = 196
      Height = 31
      Align = alRight
      TabOrder = 0
    end
    object Panel13: TPanel
      Left = 264
      Top = 1
      Width = 204
      Height = 31
      Align = alRight
      TabOrder = 1
    end
  end
  object Panel2: TPanel
    Left = 0
    Top = 66
    Width = 469
    Height = 33
    Align = alTop
    TabOrder = 2
    object SpeedButton2: TSpeedButton
      Left = 14
      Top = 4
      Width = 35
      Height = 25
      Caption = 'COM2'
      OnClick = SpeedButton2Click
    end
    object Panel22: TPanel
      Left = 68
      Top = 1
      Width = 196
      Height = 31
      Align = alRight
      TabOrder = 0
    end
    object Panel14: TPanel
      Left = 264
      Top = 1
      Width = 204
      Height = 31
      Align = alRight
      TabOrder = 1
    end
  end
  object Panel9: TPanel
    Left = 0
    Top = 0
    Width = 469
    Height = 33
    Align = alTop
    Caption = 'Panel9'
    TabOrder = 3
    object Panel10: TPanel
      Left = 1
      Top = 1
      Width = 67
      Height = 31
      Align = alLeft
      Caption = 'COM Port'
      TabOrder = 0
      OnClick = Panel10Click
    end
    object Panel11: TPanel
      Left = 68
      Top = 1
      Width = 196
      Height = 31
      Align = alRight
      Caption = 'ATI3'
      TabOrder = 1
    end
    object Panel12: TPanel
      Left = 264
      Top = 1
      Width = 204
      Height = 31
      Align = alRight
      Caption = 'ATH3'
      TabOrder = 2
    end
  end
  object Timer1: TTimer
    Enabled = False
    Interval = 100
    OnTimer = Timer1Timer
  end
end
)";

// Safe to call for every form made: the work below happens on the first call, and later calls
// return the same reference.
const TMetaClass& TTestForm::ClassInfo() {
  // A function-local static is initialised once, even when several threads arrive together, so the
  // form is not registered twice.
  static const TMetaClass& Info = []() -> const TMetaClass& {
    // The text is registered before the class that refers to it. The name here and the one given
    // to Description below must stay identical.
    RegisterFormDescription("TestForm.dfm", kTestFormDescription);
    // One Field for each of the 14 objects inside the form and one Method for each of the 7
    // handlers the text names.
    return TClassBuilder<TTestForm, TForm>("TTestForm")
        .Field("Memo1", &TTestForm::Memo1)
        .Field("Panel1", &TTestForm::Panel1)
        .Field("SpeedButton1", &TTestForm::SpeedButton1)
        .Field("Panel2", &TTestForm::Panel2)
        .Field("SpeedButton2", &TTestForm::SpeedButton2)
        .Field("Panel9", &TTestForm::Panel9)
        .Field("Panel10", &TTestForm::Panel10)
        .Field("Panel11", &TTestForm::Panel11)
        .Field("Panel12", &TTestForm::Panel12)
        .Field("Panel13", &TTestForm::Panel13)
        .Field("Panel14", &TTestForm::Panel14)
        .Field("Panel21", &TTestForm::Panel21)
        .Field("Panel22", &TTestForm::Panel22)
        .Field("Timer1", &TTestForm::Timer1)
        .Method("FormCreate", &TTestForm::FormCreate)
        .Method("FormResize", &TTestForm::FormResize)
        .Method("Panel10Click", &TTestForm::Panel10Click)
        .Method("SpeedButton2Click", &TTestForm::SpeedButton2Click)
        .Method("Memo1KeyPress", &TTestForm::Memo1KeyPress)
        .Method("Memo1Enter", &TTestForm::Memo1Enter)
        .Method("Timer1Timer", &TTestForm::Timer1Timer)
        .Description("TestForm.dfm")
        .Register();
  }();
  return Info;
}
