/*
 * Paints a panel inside its own window and works out how much room its edges take from aligned
 * children. Each bevel or border setter that accepts a change stores it, requests a repaint and
 * realigns the children, because the same fields drive both Paint and AlignInset.
 * TWinControl::AlignControls starts its layout from that inset.
 */
#include <vcl/TPanel.h>

#include <vcl/TypInfo.h>
#include <vcl/user32/NativeControl.h>

#include "Gui.h"

namespace {

// A window of the layer's class that paints the panel: its colour, the bevels (DrawEdge), the
// caption centred inside them (DrawText).
class TPanelWindow final : public vcl::backend::TNativeControl {
 public:
  explicit TPanelWindow(const TPanel& Panel)
      : TNativeControl(nullptr, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0), FPanel(Panel) {}

  void Paint(HDC Dc, const RECT& Client) override {
    // The window exists before TControl's constructor attaches it and may outlive Detach, so the
    // panel is read only in between.
    if (!Attached()) {
      return;
    }
    const TPanel& Panel = FPanel;
    vcl::detail::FillColor(Dc, Client, Panel.Color());
    RECT Inner = Client;
    if (Panel.BevelOuter() == bvRaised || Panel.BevelOuter() == bvLowered) {
      Inner = vcl::detail::DrawBevel(Dc, Inner, Panel.BevelOuter() == bvRaised, Panel.BevelWidth());
    }
    // Negative amounts shrink the rectangle, so the border lies between the outer and the inner
    // bevel.
    InflateRect(&Inner, -Panel.BorderWidth(), -Panel.BorderWidth());
    if (Panel.BevelInner() == bvRaised || Panel.BevelInner() == bvLowered) {
      Inner = vcl::detail::DrawBevel(Dc, Inner, Panel.BevelInner() == bvRaised, Panel.BevelWidth());
    }
    vcl::detail::DrawCentredText(Dc, Inner, Panel.Caption(), Font(),
                                 vcl::detail::ToColorRef(Panel.Font().Color()));
  }

 private:
  const TPanel& FPanel;
};

}  // namespace

TPanel::TPanel(TComponent* AOwner)
    : TWinControl(AOwner, std::make_unique<TPanelWindow>(*this), 185, 41) {
  ClassInfo();
}
const TMetaClass& TPanel::ClassInfo() {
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
  // A width below 1 is ignored and the old one stays.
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

// Border 3 and bevel width 2 with only the outer bevel set give 3 + 2 = 5; with both set, 7.
// bvSpace takes up its width here although Paint draws no edge for it.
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
