/*
 * Holds the state common to controls and carries each change over to the widget that shows it.
 * Setters store the value first, then update the window or invalidate the painted area, and ask
 * the parent to realign where placement may change. A windowed control is moved, shown and enabled
 * through its own window; a graphic one is an area of its parent's window, so its changes become
 * repaints there. The font follows the parent's until it is changed directly.
 */
#include <vcl/TControl.h>

#include <vcl/TWinControl.h>
#include <vcl/TypInfo.h>

#include <vcl/user32/NativeControl.h>

#include "NotifyEvent.h"

TControl::TControl(TComponent* AOwner, std::unique_ptr<vcl::backend::TNativeControl> AWidget,
                   int AWidth, int AHeight)
    : TComponent(AOwner), FWidth(AWidth), FHeight(AHeight), FWidget(std::move(AWidget)) {
  // Called for its effect: the first control built registers the class.
  ClassInfo();
  FWidget->Attach(this);
  // A direct change to the font ends ParentFont; a change copied from the parent, marked by
  // FFollowingParent, does not.
  FFont.OnChange = [this] {
    if (!FFollowingParent) {
      FParentFont = false;
    }
    FontChanged();
  };
  // Setting up the font raised no OnChange here, so the widget is given it directly.
  FWidget->SetFont(FFont);
  UpdateWidgetGeometry();
  UpdateWidgetVisibility();
}

TControl::~TControl() {
  // The handler captures this control, and FFont outlives the destructor's body.
  FFont.OnChange = nullptr;
  // The parent's list is left while the widget still exists, since painting and hit tests use the
  // widget of each listed child unchecked.
  if (FParent != nullptr) {
    FParent->RemoveControl(this);
    FParent = nullptr;
  }
  FWidget->Detach();
  FWidget.reset();
}

// The static reference makes registration happen once, however often this is called.
const TMetaClass& TControl::ClassInfo() {
  static const TMetaClass& Info =
      TClassBuilder<TControl, TComponent>("TControl")
          .Integer("Left", &TControl::Left, &TControl::SetLeft)
          .Integer("Top", &TControl::Top, &TControl::SetTop)
          .Integer("Width", &TControl::Width, &TControl::SetWidth)
          .Integer("Height", &TControl::Height, &TControl::SetHeight)
          .Enumeration("Align", &TControl::Align, &TControl::SetAlign,
                       {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}, alNone)
          .String("Caption", &TControl::Caption, &TControl::SetCaption)
          .Integer("Color", &TControl::Color, &TControl::SetColor, clBtnFace, ColorIdents())
          .Boolean("Enabled", &TControl::Enabled, &TControl::SetEnabled, true)
          .Object("Font", [](TControl& Self) -> TFont& { return Self.Font(); })
          .StoredWhen([](const TControl& Self) { return !Self.ParentFont(); })
          .Boolean("ParentFont", &TControl::ParentFont, &TControl::SetParentFont, true)
          .Boolean("Visible", &TControl::Visible, &TControl::SetVisible, true)
          .Event("OnClick", &TControl::OnClick, &TControl::SetOnClick)
          .Register();
  return Info;
}

// FParent is set before the font is copied, because ApplyParentFont reads from it. A null parent
// leaves the font as it is and hides a windowed control.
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

void TControl::SetLeft(int Value) {
  SetBounds(Value, FTop, FWidth, FHeight);
}
void TControl::SetTop(int Value) {
  SetBounds(FLeft, Value, FWidth, FHeight);
}
void TControl::SetWidth(int Value) {
  SetBounds(FLeft, FTop, Value, FHeight);
}
void TControl::SetHeight(int Value) {
  SetBounds(FLeft, FTop, FWidth, Value);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Negative sizes become 0 before the comparison, so a width of -5 on a control already 0 wide
  // changes nothing.
  if (AWidth < 0) {
    AWidth = 0;
  }
  if (AHeight < 0) {
    AHeight = 0;
  }
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) {
    return;
  }
  // Worked out before the fields are overwritten. A mere move does not call Resize.
  const bool Resized = AWidth != FWidth || AHeight != FHeight;
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  UpdateWidgetGeometry();
  if (Resized) {
    Resize();
  }
  RequestParentAlign();
}

// Here the client area is the whole control, so client and outer sizes are the same.
void TControl::SetClientWidth(int Value) {
  SetWidth(Value);
}
void TControl::SetClientHeight(int Value) {
  SetHeight(Value);
}

void TControl::SetAlign(TAlign Value) {
  if (Value == FAlign) {
    return;
  }
  FAlign = Value;
  RequestParentAlign();
}

void TControl::SetCaption(std::string Value) {
  if (Value == FCaption) {
    return;
  }
  FCaption = std::move(Value);
  CaptionChanged();
}

void TControl::CaptionChanged() {
  Invalidate();
}

void TControl::SetVisible(bool Value) {
  if (Value == FVisible) {
    return;
  }
  FVisible = Value;
  UpdateWidgetVisibility();
  RequestParentAlign();
}

void TControl::SetEnabled(bool Value) {
  if (Value == FEnabled) {
    return;
  }
  FEnabled = Value;
  // Windows withholds input from a disabled window. A graphic control has none, and its parent
  // tests Enabled before clicking it.
  if (FWidget->Windowed()) {
    EnableWindow(FWidget->Handle(), Value ? TRUE : FALSE);
  }
  Invalidate();
}

void TControl::SetColor(TColor Value) {
  if (Value == FColor) {
    return;
  }
  FColor = Value;
  Invalidate();
}

// Setting true again is not skipped: it copies the parent's font anew. Setting false keeps the
// current font.
void TControl::SetParentFont(bool Value) {
  FParentFont = Value;
  if (FParentFont) {
    ApplyParentFont();
  }
}

void TControl::ApplyParentFont() {
  if (FParent == nullptr) {
    return;
  }
  // Raised around Assign because the font's OnChange would otherwise clear FParentFont.
  FFollowingParent = true;
  FFont.Assign(FParent->Font());
  FFollowingParent = false;
}

void TControl::FontChanged() {
  FWidget->SetFont(FFont);
  Invalidate();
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

// UpdateWindow has the invalidated area painted at once instead of when the queue runs empty.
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
  // For graphic children the order of the parent's list is the stacking order, so the control is
  // taken out and inserted anew.
  if (FParent != nullptr) {
    FParent->RemoveControl(this);
    FParent->InsertControl(this);
  }
}

TComponent* TControl::GetParentComponent() const {
  return FParent;
}

// A value that is not a TWinControl, null included, leaves the parent unchanged.
void TControl::SetParentComponent(TComponent* Value) {
  if (auto* WinControl = dynamic_cast<TWinControl*>(Value)) {
    SetParent(WinControl);
  }
}

void TControl::Click() {
  vcl::detail::RaiseNotifyEvent(FOnClick, this);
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
    // PaintedRect still holds the old area here. A control moved from Left 10 to 50 needs both
    // places redrawn, or its old picture would stay behind.
    InvalidateRect(Window, &FWidget->PaintedRect(), FALSE);
    FWidget->PaintedRect() = FWidget->PaintRect();
    InvalidateRect(Window, &FWidget->PaintedRect(), FALSE);
  }
}

void TControl::UpdateWidgetVisibility() {
  // A control shows only inside its parent.
  if (FWidget->Windowed()) {
    // SW_SHOWNA shows the window without activating it.
    ShowWindow(FWidget->Handle(), FVisible && FParent != nullptr ? SW_SHOWNA : SW_HIDE);
  } else {
    // On hiding, the parent repaints the area and skips this child.
    Invalidate();
  }
}

// A control with alNone is not placed by its parent, so its changes ask for no realignment.
void TControl::RequestParentAlign() {
  if (FParent != nullptr && FAlign != alNone) {
    FParent->AlignControls();
  }
}
