/*
 * Paints a panel from the outside in, as background, outer bevel, border, inner bevel and caption,
 * and works out how much room those edges take from aligned children. The widget keeps no copy of
 * the settings but reads them from the panel at each paint. A setter that changes a value
 * therefore stores it, asks for a repaint and realigns the children, since AlignInset depends on
 * the same fields.
 */
#include <vcl/TPanel.h>

#include <vcl/TypInfo.h>

#include "Gui.h"
#include "Painting.h"
#include "VclWidget.h"

#include <QPaintEvent>

namespace {

// Handed its panel when made (still being built then); calls on it only while attached.
class TPanelWidget final : public vcl::detail::TVclWidget {
 public:
  explicit TPanelWidget(const TPanel& Panel) : FPanel(Panel) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!Attached()) {
      return;
    }
    const TPanel& Panel = FPanel;
    QPainter Painter(this);
    // The base widget sets WA_OpaquePaintEvent, so Qt clears nothing first; without this fill, old
    // pixels would show through.
    Painter.fillRect(rect(), vcl::detail::ToQColor(Panel.Color()));
    QRect Inner = rect();
    if (Panel.BevelOuter() == bvRaised || Panel.BevelOuter() == bvLowered) {
      Inner = vcl::detail::DrawBevel(Painter, Inner, Panel.BevelOuter() == bvRaised,
                                     Panel.BevelWidth());
    }
    // The border is a plain gap in the panel's colour between the two bevels, so it must be taken
    // off before the inner one is drawn.
    Inner.adjust(Panel.BorderWidth(), Panel.BorderWidth(), -Panel.BorderWidth(),
                 -Panel.BorderWidth());
    if (Panel.BevelInner() == bvRaised || Panel.BevelInner() == bvLowered) {
      Inner = vcl::detail::DrawBevel(Painter, Inner, Panel.BevelInner() == bvRaised,
                                     Panel.BevelWidth());
    }
    vcl::detail::DrawCentredText(Painter, Inner, vcl::detail::FromAnsi(Panel.Caption()),
                                 vcl::detail::ToQColor(Panel.Font().Color()));
  }

 private:
  const TPanel& FPanel;
};

}  // namespace

TPanel::TPanel(TComponent* AOwner)
    : TWinControl(AOwner, vcl::detail::MakeWidget<TPanelWidget>(*this), 185, 41) {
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
  // A width below 1 is ignored and the old one kept; to have no bevel, set its style to bvNone.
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

// With a border of 3, a bevel width of 2 and both bevels on, the inset is 3 + 2 + 2 = 7. bvSpace
// counts as well, although paintEvent draws no edge for it.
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
