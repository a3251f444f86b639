// A panel on USER32: a window of the layer's class that paints its colour, bevels and caption.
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
    if (!Attached()) {
      return;
    }
    const TPanel& Panel = FPanel;
    vcl::detail::FillColor(Dc, Client, Panel.Color());
    RECT Inner = Client;
    if (Panel.BevelOuter() == bvRaised || Panel.BevelOuter() == bvLowered) {
      Inner = vcl::detail::DrawBevel(Dc, Inner, Panel.BevelOuter() == bvRaised, Panel.BevelWidth());
    }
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
    : TWinControl(AOwner, vcl::backend::MakeNativeControl<TPanelWindow>(*this), 185, 41) {
  ClassInfo();
}
