// What a control asks of its USER32 object: a window of its own, or an area its parent paints.
#include <vcl/TControl.h>

#include <vcl/TWinControl.h>

#include <vcl/user32/NativeControl.h>

void vcl::backend::TNativeControlDeleter::operator()(TNativeControl* Widget) const {
  std::default_delete<TNativeControl>()(Widget);
}

void TControl::AttachWidget() {
  FWidget->Attach(this);
}

void TControl::DetachWidget() {
  FWidget->Detach();
}

void TControl::UpdateWidgetFont() {
  FWidget->SetFont(FFont);
}

void TControl::UpdateWidgetEnabled() {
  if (FWidget->Windowed()) {
    EnableWindow(FWidget->Handle(), FEnabled ? TRUE : FALSE);
  }
}

void TControl::RaiseWidget() {
  if (FWidget->Windowed()) {
    SetWindowPos(FWidget->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void TControl::ReleaseWidgetFromParent() {
  // Nothing to do: the window stays a child of the parent it had, hidden by
  // UpdateWidgetVisibility, until a new parent takes it over (InsertControl).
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
