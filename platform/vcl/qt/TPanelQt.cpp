// A panel on Qt: a widget that paints its colour, bevels and caption.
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
    Painter.fillRect(rect(), vcl::detail::ToQColor(Panel.Color()));
    QRect Inner = rect();
    if (Panel.BevelOuter() == bvRaised || Panel.BevelOuter() == bvLowered) {
      Inner = vcl::detail::DrawBevel(Painter, Inner, Panel.BevelOuter() == bvRaised,
                                     Panel.BevelWidth());
    }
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
