// Forms: top-level windows. A form whose class names a description (TClassBuilder::
// Description) reads it in AfterConstruction, then raises OnCreate; create forms through
// TApplication::CreateForm or NewForm so that both happen, and free them through their owner or
// FreeAndNil so that OnDestroy runs while the derived class still lives.
//
// A form class ties itself to its design in its table, and the design file is built into the
// program:
//
//   const TMetaClass& TForm1::ClassInfo() {
//     static const TMetaClass& Info = TClassBuilder<TForm1, TForm>("TForm1")
//                                         .Field("Memo1", &TForm1::Memo1)
//                                         .Method("FormCreate", &TForm1::FormCreate)
//                                         .Description("Main.dfm")
//                                         .Register();
//     return Info;
//   }
//   # CMakeLists.txt
//   quorvant_vcl_add_forms(quorvant_app Main.dfm)
//
// A form's Width and Height are its client area here (the frame belongs to the window manager);
// designs may carry the frame size, which ClientWidth and ClientHeight, read later, correct.
//
// The border can be dragged and the window has the system menu with minimise and maximise.
// OnResize is raised when the client size changes, from the user or the program, and not when
// a handler sets the size the form already has, so a handler that restores its size settles.
#pragma once

#include <vcl/TControlScrollBar.h>
#include <vcl/TWinControl.h>

#include <string>

enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;
  static const TMetaClass& ClassInfo();

  void AfterConstruction() override;
  void BeforeDestruction() override;

  int ClientWidth() const override;
  int ClientHeight() const override;
  void SetClientWidth(int Value) override;
  void SetClientHeight(int Value) override;
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition Value) { FPosition = Value; }
  bool AutoScroll() const { return FAutoScroll; }
  void SetAutoScroll(bool Value) { FAutoScroll = Value; }
  // The control that gets the focus when the form is shown (and that has it while the form is
  // active); null for none.
  TWinControl* ActiveControl() const { return FActiveControl; }
  void SetActiveControl(TWinControl* Value);
  TControlScrollBar& HorzScrollBar() { return FHorzScrollBar; }
  TControlScrollBar& VertScrollBar() { return FVertScrollBar; }
  // Delphi's choice of when OnCreate runs; here it always runs once the design is read, so the
  // flag is only kept for designs that carry it. Scaled: on Linux forms show at 96 pixels per
  // inch, as designed; on Windows a Scaled design is scaled to the screen's resolution when it
  // is read.
  bool OldCreateOrder() const { return FOldCreateOrder; }
  void SetOldCreateOrder(bool Value) { FOldCreateOrder = Value; }
  bool Scaled() const { return FScaled; }
  void SetScaled(bool Value) { FScaled = Value; }
  // Design resolution (on Windows, once a Scaled design is read, the screen's).
  int PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int Value) { FPixelsPerInch = Value; }
  int TextHeight() const { return FTextHeight; }
  void SetTextHeight(int Value) { FTextHeight = Value; }

  TNotifyEvent OnCreate() const { return FOnCreate; }
  void SetOnCreate(TNotifyEvent Value) { FOnCreate = std::move(Value); }
  TNotifyEvent OnDestroy() const { return FOnDestroy; }
  void SetOnDestroy(TNotifyEvent Value) { FOnDestroy = std::move(Value); }
  TNotifyEvent OnResize() const { return FOnResize; }
  void SetOnResize(TNotifyEvent Value) { FOnResize = std::move(Value); }

  // Shows the window (centred first when Position is poScreenCenter) and gives the focus to
  // ActiveControl.
  void Show();
  // Closes the window; closing the main form ends TApplication::Run.
  void Close();

  void GetChildren(const std::function<void(TComponent* Child)>& Proc,
                   const TComponent* Root) const override;

 protected:
  // The caption is the window title.
  void CaptionChanged() override;
  // Aligns the children, then raises OnResize.
  void Resize() override;
  void UpdateWidgetGeometry() override;
  void UpdateWidgetVisibility() override;

 public:
  // Called by the window when its client area got a new size.
  void ClientResized(int AWidth, int AHeight);
  // Called by the window when the user (or Close) closes it.
  void Closed();

 private:
  void DoDestroy();
  // After the description was read: its design, made at PixelsPerInch, scaled to the screen
  // where the backend's pixels are the screen's (one definition per backend).
  void ScaleDesignToScreen();

  TPosition FPosition = poDesigned;
  bool FAutoScroll = true;
  TWinControl* FActiveControl = nullptr;
  int FPixelsPerInch = 96;
  int FTextHeight = 13;
  TControlScrollBar FHorzScrollBar;
  TControlScrollBar FVertScrollBar;
  bool FOldCreateOrder = false;
  bool FScaled = true;
  bool FCreated = false;
  bool FDestroyed = false;
  bool FShownOnce = false;
  TNotifyEvent FOnCreate;
  TNotifyEvent FOnDestroy;
  TNotifyEvent FOnResize;
};

// Creates a form of class T owned by AOwner, reads its description and raises OnCreate.
template <typename T>
T* NewForm(TComponent* AOwner) {
  T::ClassInfo();  // registered before its design is looked up
  // The owner frees the form; without one the caller frees it with FreeAndNil.
  T* Form = new T(AOwner);
  try {
    Form->AfterConstruction();
  } catch (...) {
    FreeAndNil(Form);
    throw;
  }
  return Form;
}

// Saves a PNG of the form as it stands (client area, at 96 pixels per inch), offscreen or on a
// display. Returns false when the file cannot be written.
bool SaveFormImage(TForm& Form, const std::string& FileName);

// Where the picture shows a control: its rectangle in pixels of Form's client area, read back from
// the backend's own object (the window's rectangle, the widget's geometry, the area a graphic
// control is painted in) rather than from the control's Left, Top, Width and Height, so that two
// backends' pictures can be compared as data. Control lies on Form (Form itself gives its client
// area).
struct TShownRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  friend bool operator==(const TShownRect&, const TShownRect&) = default;
};
TShownRect ShownRect(const TForm& Form, const TControl& Control);
