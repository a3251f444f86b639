// A form laid out as the probe's window is (a header row, two port rows, the hidden memo, a
// timer), read from a description the tests register, with handlers that count.
#pragma once

#include <vcl/Buttons.h>
#include <vcl/ExtCtrls.h>
#include <vcl/Forms.h>
#include <vcl/StdCtrls.h>

#include <string>

class TTestForm : public TForm {
 public:
  explicit TTestForm(TComponent* AOwner) : TForm(AOwner) { ClassInfo(); }
  static const TMetaClass& ClassInfo();

  TMemo* Memo1 = nullptr;
  TPanel* Panel1 = nullptr;
  TSpeedButton* SpeedButton1 = nullptr;
  TPanel* Panel2 = nullptr;
  TSpeedButton* SpeedButton2 = nullptr;
  TPanel* Panel9 = nullptr;
  TPanel* Panel10 = nullptr;
  TPanel* Panel11 = nullptr;
  TPanel* Panel12 = nullptr;
  TPanel* Panel13 = nullptr;
  TPanel* Panel14 = nullptr;
  TPanel* Panel21 = nullptr;
  TPanel* Panel22 = nullptr;
  TTimer* Timer1 = nullptr;

  void FormCreate(TObject*) {
    ++Creates;
    SavedClientWidth = ClientWidth();
    SavedClientHeight = ClientHeight();
  }
  void FormResize(TObject*) {
    ++Resizes;
    SetClientWidth(SavedClientWidth);
    SetClientHeight(SavedClientHeight);
  }
  void Panel10Click(TObject*) { ++Panel10Clicks; }
  void SpeedButton2Click(TObject*) { ++SpeedButton2Clicks; }
  void Memo1KeyPress(TObject*, char& Key) { Keys += Key; }
  void Memo1Enter(TObject*) { ++Enters; }
  void Timer1Timer(TObject*) { Timer1->SetEnabled(false); }

  int Creates = 0;
  int Resizes = 0;
  int Panel10Clicks = 0;
  int SpeedButton2Clicks = 0;
  int Enters = 0;
  std::string Keys;
  int SavedClientWidth = 0;
  int SavedClientHeight = 0;
};

extern const char* const kTestFormDescription;
