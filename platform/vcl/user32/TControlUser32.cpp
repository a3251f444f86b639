// What a control asks of its USER32 object: a window of its own, or an area its parent paints.
#include <vcl/TControl.h>

#include <vcl/TWinControl.h>

#include <vcl/user32/NativeControl.h>

#include "ControlHint.h"

TControl::TControl(TComponent* AOwner, std::unique_ptr<vcl::backend::TNativeControl> AWidget,
                   int AWidth, int AHeight)
    : TComponent(AOwner), FWidth(AWidth), FHeight(AHeight), FWidget(std::move(AWidget)) {
  ClassInfo();
  FWidget->Attach(this);
  FFont.OnChange = [this] {
    if (!FFollowingParent) {
      FParentFont = false;
    }
    FontChanged();
  };
  FWidget->SetFont(FFont);
  UpdateWidgetGeometry();
  UpdateWidgetVisibility();
}

TControl::~TControl() {
  FFont.OnChange = nullptr;
  if (FParent != nullptr) {
    FParent->RemoveControl(this);
    FParent = nullptr;
  }
  FWidget->Detach();
  FWidget.reset();
}

void TControl::SetParent(TWinControl* Value) {
  if (Value == FParent) {
    return;
  }
  if (FParent != nullptr) {
    FParent->RemoveControl(this);
  }
  FParent = Value;
  if (FParent != nullptr) {
    FParent->InsertControl(this);
    if (FParentFont) {
      ApplyParentFont();
    }
  }
  UpdateWidgetGeometry();
  UpdateWidgetVisibility();
  RequestParentAlign();
}

void TControl::SetEnabled(bool Value) {
  if (Value == FEnabled) {
    return;
  }
  FEnabled = Value;
  if (FWidget->Windowed()) {
    EnableWindow(FWidget->Handle(), Value ? TRUE : FALSE);
  }
  Invalidate();
}

void TControl::FontChanged() {
  FWidget->SetFont(FFont);
  Invalidate();
}

void TControl::HintChanged() {
  // Graphic controls (speed buttons) have no window to hang a tool on; the window's controls that
  // carry hints (panels) are windowed.
  if (FWidget->Windowed()) {
    vcl::detail::SetWindowHint(FWidget->Handle(), FHint);
  }
}

void TControl::Invalidate() {
  HWND Window = FWidget->PaintWindow();
  if (Window == nullptr) {
    return;
  }
  const RECT Area = FWidget->PaintRect();
  // A system control erases its own background; the layer's windows paint all of theirs.
  InvalidateRect(Window, FWidget->Windowed() ? nullptr : &Area, FALSE);
}

void TControl::Repaint() {
  Invalidate();
  if (HWND Window = FWidget->PaintWindow(); Window != nullptr) {
    UpdateWindow(Window);
  }
}

void TControl::BringToFront() {
  if (FWidget->Windowed()) {
    SetWindowPos(FWidget->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  if (FParent != nullptr) {
    FParent->RemoveControl(this);
    FParent->InsertControl(this);
  }
}

void TControl::UpdateWidgetGeometry() {
  if (FWidget->Windowed()) {
    SetWindowPos(FWidget->Handle(), nullptr, FLeft, FTop, FWidth, FHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  // A graphic control is its parent's to paint, where it was and where it is now.
  HWND Window = FWidget->PaintWindow();
  if (Window != nullptr) {
    InvalidateRect(Window, &FWidget->PaintedRect(), FALSE);
    FWidget->PaintedRect() = FWidget->PaintRect();
    InvalidateRect(Window, &FWidget->PaintedRect(), FALSE);
  }
}

void TControl::UpdateWidgetVisibility() {
  // A control shows only inside its parent.
  if (FWidget->Windowed()) {
    ShowWindow(FWidget->Handle(), FVisible && FParent != nullptr ? SW_SHOWNA : SW_HIDE);
  } else {
    Invalidate();
  }
}
