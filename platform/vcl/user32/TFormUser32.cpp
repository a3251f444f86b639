// A form on USER32: a top-level window, shown, closed and sized by the system.
#include <vcl/TForm.h>

#include <vcl/Exception.h>
#include <vcl/FormDescription.h>
#include <vcl/TApplication.h>
#include <vcl/TypInfo.h>
#include <vcl/user32/NativeControl.h>

#include "NotifyEvent.h"

namespace {

constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

// The form's top-level window: the usual sizeable frame with the system menu, minimise and
// maximise. Handed its form when made (still being built then); calls on it only while attached.
class TFormWindow final : public vcl::backend::TNativeControl {
 public:
  explicit TFormWindow(TForm& Form) : TNativeControl(nullptr, kFormStyle, 0), FForm(Form) {}

  // Sizes the system reports before the form is built (its base parts place the window) are
  // the form's own doing and are not passed on.
  void FormBuilt() { FBuilt = true; }

  LRESULT Message(UINT Msg, WPARAM WParam, LPARAM LParam) override {
    if (!Attached()) {
      return Default(Msg, WParam, LParam);
    }
    switch (Msg) {
      case WM_SIZE:
        // A minimised window has no client area to restore: only real sizes count.
        if (FBuilt && WParam != SIZE_MINIMIZED) {
          FForm.ClientResized(LOWORD(LParam), HIWORD(LParam));
        }
        return 0;
      case WM_CLOSE:
        ShowWindow(Handle(), SW_HIDE);
        FForm.Closed();
        return 0;
      case WM_SETFOCUS:
        if (TWinControl* Active = FForm.ActiveControl()) {
          Active->SetFocus();
        }
        return 0;
      default:
        return TNativeControl::Message(Msg, WParam, LParam);
    }
  }

 private:
  TForm& FForm;
  bool FBuilt = false;
};

// The screen's pixels per inch, which a Scaled form's design (at its PixelsPerInch) is scaled to.
int ScreenPixelsPerInch() {
  HDC Screen = GetDC(nullptr);
  const int Result = Screen != nullptr ? GetDeviceCaps(Screen, LOGPIXELSY) : 96;
  if (Screen != nullptr) {
    ReleaseDC(nullptr, Screen);
  }
  return Result > 0 ? Result : 96;
}

void ScaleChildren(TWinControl& Parent, int Numerator, int Denominator) {
  for (int Index = 0; Index < Parent.ControlCount(); ++Index) {
    TControl& Child = *Parent.Controls(Index);
    Child.SetBounds(MulDiv(Child.Left(), Numerator, Denominator),
                    MulDiv(Child.Top(), Numerator, Denominator),
                    MulDiv(Child.Width(), Numerator, Denominator),
                    MulDiv(Child.Height(), Numerator, Denominator));
    if (!Child.ParentFont()) {
      Child.Font().SetHeight(MulDiv(Child.Font().Height(), Numerator, Denominator));
    }
    if (auto* Container = dynamic_cast<TWinControl*>(&Child)) {
      ScaleChildren(*Container, Numerator, Denominator);
    }
  }
}

// The program's icon in the form's title bar and task bar button: the icon resource MAINICON, as
// VCL programs name it, at the two sizes the system draws. A program without one keeps the
// system's default. Shared images: the system frees them with the program.
void ShowProgramIcon(HWND Window) {
  const HINSTANCE Program = GetModuleHandleA(nullptr);
  const struct {
    WPARAM Which;
    int Width;
    int Height;
  } Sizes[] = {{ICON_BIG, SM_CXICON, SM_CYICON}, {ICON_SMALL, SM_CXSMICON, SM_CYSMICON}};
  for (const auto& Size : Sizes) {
    HANDLE Icon = LoadImageA(Program, "MAINICON", IMAGE_ICON, GetSystemMetrics(Size.Width),
                             GetSystemMetrics(Size.Height), LR_DEFAULTCOLOR | LR_SHARED);
    if (Icon != nullptr) {
      SendMessageA(Window, WM_SETICON, Size.Which, reinterpret_cast<LPARAM>(Icon));
    }
  }
}

// A Scaled form's design, from its resolution to the screen's: positions, sizes and the fonts
// that are not their parent's.
void ScaleToScreen(TForm& Form) {
  const int Screen = ScreenPixelsPerInch();
  const int Designed = Form.PixelsPerInch();
  if (!Form.Scaled() || Designed <= 0 || Screen == Designed) {
    return;
  }
  ScaleChildren(Form, Screen, Designed);
  Form.Font().SetHeight(MulDiv(Form.Font().Height(), Screen, Designed));
  Form.SetClientWidth(MulDiv(Form.ClientWidth(), Screen, Designed));
  Form.SetClientHeight(MulDiv(Form.ClientHeight(), Screen, Designed));
  Form.SetPixelsPerInch(Screen);
}

}  // namespace

TForm::TForm(TComponent* AOwner)
    : TWinControl(AOwner, vcl::backend::MakeNativeControl<TFormWindow>(*this), 0, 0) {
  ClassInfo();
  // A form has no parent: its font is its own, and its widget is a window.
  SetParentFont(false);
  // Hidden until shown, as a VCL form is.
  SetVisible(false);
  SetBounds(0, 0, 320, 240);
  ShowProgramIcon(Widget()->Handle());
  static_cast<TFormWindow*>(Widget())->FormBuilt();
}

void TForm::ScaleDesignToScreen() {
  ScaleToScreen(*this);
}

void TForm::SetActiveControl(TWinControl* Value) {
  FActiveControl = Value;
  if (FActiveControl != nullptr && IsWindowVisible(Widget()->Handle())) {
    FActiveControl->SetFocus();
  }
}

void TForm::CaptionChanged() {
  SetWindowTextA(Widget()->Handle(), FCaption.c_str());
}

void TForm::Show() {
  if (FPosition == poScreenCenter && !FShownOnce) {
    RECT Area{};
    RECT Frame{0, 0, FWidth, FHeight};
    if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &Area, 0) &&
        AdjustWindowRectEx(&Frame, kFormStyle, FALSE, 0)) {
      FLeft = Area.left + (Area.right - Area.left - (Frame.right - Frame.left)) / 2;
      FTop = Area.top + (Area.bottom - Area.top - (Frame.bottom - Frame.top)) / 2;
    }
  }
  FShownOnce = true;
  SetVisible(true);
  UpdateWidgetGeometry();
  ShowWindow(Widget()->Handle(), SW_SHOW);
  SetForegroundWindow(Widget()->Handle());
  if (FActiveControl != nullptr) {
    FActiveControl->SetFocus();
  }
}

void TForm::Close() {
  SendMessageA(Widget()->Handle(), WM_CLOSE, 0, 0);
}

void TForm::UpdateWidgetGeometry() {
  // The window's frame around the client area the form's size is.
  RECT Frame{0, 0, FWidth, FHeight};
  AdjustWindowRectEx(&Frame, kFormStyle, FALSE, 0);
  SetWindowPos(Widget()->Handle(), nullptr, FLeft, FTop, Frame.right - Frame.left,
               Frame.bottom - Frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::UpdateWidgetVisibility() {
  if (!Visible()) {
    ShowWindow(Widget()->Handle(), SW_HIDE);
  }
}
