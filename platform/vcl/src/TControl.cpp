// What a control does the same on every backend: its making and parenting, its properties and
// their streaming, its bounds and its alignment. The private functions that touch the native
// object are the backend's (TControlQt.cpp, TControlUser32.cpp).
#include <vcl/TControl.h>

#include <vcl/TWinControl.h>
#include <vcl/TypInfo.h>

#include "NotifyEvent.h"

// The widget is attached before any Update call, and those calls come last because they hand over
// the size and font already stored here. The lambda captures this, so the destructor has to clear
// it.
TControl::TControl(TComponent* AOwner, vcl::backend::TNativeControlPtr AWidget, int AWidth,
                   int AHeight)
    : TComponent(AOwner), FWidth(AWidth), FHeight(AHeight), FWidget(std::move(AWidget)) {
  ClassInfo();
  AttachWidget();
  FFont.OnChange = [this] {
    // Only a change made on this control's own font ends its following of the parent.
    // ApplyParentFont raises FFollowingParent around its copy, so an inherited font leaves
    // FParentFont true.
    if (!FFollowingParent) {
      FParentFont = false;
    }
    FontChanged();
  };
  UpdateWidgetFont();
  UpdateWidgetGeometry();
  UpdateWidgetVisibility();
}

// The order matters: the font can no longer call back, the parent forgets the control, and the
// widget is detached before it is destroyed, so that late events find no control.
TControl::~TControl() {
  FFont.OnChange = nullptr;
  if (FParent != nullptr) {
    FParent->RemoveControl(this);
    FParent = nullptr;
  }
  DetachWidget();
  FWidget.reset();
}

// Null takes the control out of its parent. The old parent must drop it before FParent is
// overwritten.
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
  } else {
    ReleaseWidgetFromParent();
  }
  // Qt's setParent hides a widget and moves it to (0, 0), so position and visibility are applied
  // again after every change of parent.
  UpdateWidgetGeometry();
  UpdateWidgetVisibility();
  RequestParentAlign();
}

void TControl::SetEnabled(bool Value) {
  if (Value == FEnabled) {
    return;
  }
  FEnabled = Value;
  UpdateWidgetEnabled();
  Invalidate();
}

void TControl::FontChanged() {
  UpdateWidgetFont();
  Invalidate();
}

void TControl::BringToFront() {
  RaiseWidget();
  if (FParent != nullptr) {
    // Inserting it again puts the control at the end of the parent's list, the place of the
    // topmost child.
    FParent->RemoveControl(this);
    FParent->InsertControl(this);
  }
}

const TMetaClass& TControl::ClassInfo() {
  // The static registers the class once, on the first call; later calls return the same table.
  // Font is stored only while ParentFont is false, since a followed font comes from the parent.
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

// Every change of a single bound comes through here. Negative sizes become 0 before the
// comparison, so a width of -5 on a control already 0 wide changes nothing.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (AWidth < 0) {
    AWidth = 0;
  }
  if (AHeight < 0) {
    AHeight = 0;
  }
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) {
    return;
  }
  // Worked out before the fields are overwritten. Moving a 185 by 41 control from left 0 to 10
  // updates the widget but raises no Resize.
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

void TControl::SetColor(TColor Value) {
  if (Value == FColor) {
    return;
  }
  FColor = Value;
  Invalidate();
}

// Setting true again copies the parent's font anew; false keeps the current font. Without a parent
// the flag waits for SetParent to apply it.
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
  FFollowingParent = true;
  FFont.Assign(FParent->Font());
  FFollowingParent = false;
}

TComponent* TControl::GetParentComponent() const {
  return FParent;
}

void TControl::SetParentComponent(TComponent* Value) {
  // A null or a component that is not a TWinControl fails the cast and leaves the parent as it
  // was.
  if (auto* WinControl = dynamic_cast<TWinControl*>(Value)) {
    SetParent(WinControl);
  }
}

// Enabled is not checked here: the Qt widget does that before calling, while a direct call raises
// OnClick regardless.
void TControl::Click() {
  vcl::detail::RaiseNotifyEvent(FOnClick, this);
}

void TControl::RequestParentAlign() {
  if (FParent != nullptr && FAlign != alNone) {
    FParent->AlignControls();
  }
}
