// A panel's properties and how far they inset its aligned children, alike on every backend; its
// painting is the backend's (TPanelQt.cpp, TPanelUser32.cpp).
#include <vcl/TPanel.h>

#include <vcl/TypInfo.h>

const TMetaClass& TPanel::ClassInfo() {
  // Shared by both bevel properties, so their names cannot drift apart.
  static const TEnumNames Bevels{"bvNone", "bvLowered", "bvRaised", "bvSpace"};
  static const TMetaClass& Info =
      TClassBuilder<TPanel, TWinControl>("TPanel")
          .Enumeration("BevelInner", &TPanel::BevelInner, &TPanel::SetBevelInner, Bevels, bvNone)
          .Enumeration("BevelOuter", &TPanel::BevelOuter, &TPanel::SetBevelOuter, Bevels, bvRaised)
          .Integer("BevelWidth", &TPanel::BevelWidth, &TPanel::SetBevelWidth, 1)
          .Integer("BorderWidth", &TPanel::BorderWidth, &TPanel::SetBorderWidth, 0)
          .Register();
  return Info;
}

void TPanel::SetBevelOuter(TPanelBevel Value) {
  if (Value != FBevelOuter) {
    FBevelOuter = Value;
    Invalidate();
    // The bevel counts in AlignInset, so aligned children have to be laid out again as well as the
    // panel repainted.
    AlignControls();
  }
}

void TPanel::SetBevelInner(TPanelBevel Value) {
  if (Value != FBevelInner) {
    FBevelInner = Value;
    Invalidate();
    AlignControls();
  }
}

void TPanel::SetBevelWidth(int Value) {
  // A width below 1 is ignored and the old one stays; bvNone is the way to have no bevel.
  if (Value != FBevelWidth && Value >= 1) {
    FBevelWidth = Value;
    Invalidate();
    AlignControls();
  }
}

void TPanel::SetBorderWidth(int Value) {
  if (Value != FBorderWidth && Value >= 0) {
    FBorderWidth = Value;
    Invalidate();
    AlignControls();
  }
}

// Any bevel but bvNone takes up BevelWidth, bvSpace included. With BorderWidth 2, BevelWidth 3 and
// both bevels set, the inset is 2 + 3 + 3 = 8.
int TPanel::AlignInset() const {
  int Inset = FBorderWidth;
  if (FBevelOuter != bvNone) {
    Inset += FBevelWidth;
  }
  if (FBevelInner != bvNone) {
    Inset += FBevelWidth;
  }
  return Inset;
}
