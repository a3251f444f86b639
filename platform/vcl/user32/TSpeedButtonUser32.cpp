// A speed button on USER32: no window of its own; its parent paints it and passes it the mouse.
#include <vcl/TSpeedButton.h>

#include <vcl/TypInfo.h>
#include <vcl/user32/NativeControl.h>

#include "Gui.h"

namespace {

// No window: the parent paints the button and passes it the mouse, so a click leaves the
// keyboard focus where it was.
class TSpeedButtonPainter final : public vcl::backend::TNativeControl {
 public:
  explicit TSpeedButtonPainter(const TSpeedButton& Button) : FButton(Button) {}

  void Paint(HDC Dc, const RECT& Client) override {
    if (!Attached()) {
      return;
    }
    const TSpeedButton& Button = FButton;
    vcl::detail::FillColor(Dc, Client, clBtnFace);
    RECT Edge = Client;
    if (Pressed()) {
      DrawEdge(Dc, &Edge, BDR_SUNKENOUTER, BF_RECT);
    } else if (!Button.Flat()) {
      // The classic button edge: a dark outer ring and a raised inner one.
      DrawEdge(Dc, &Edge, EDGE_RAISED, BF_RECT);
    }
    RECT Text = Client;
    if (Pressed()) {
      OffsetRect(&Text, 1, 1);
    }
    const COLORREF Color = Button.Enabled() ? vcl::detail::ToColorRef(Button.Font().Color())
                                            : GetSysColor(COLOR_GRAYTEXT);
    vcl::detail::DrawCentredText(Dc, Text, Button.Caption(), Font(), Color);
  }

 private:
  const TSpeedButton& FButton;
};

}  // namespace

TSpeedButton::TSpeedButton(TComponent* AOwner)
    : TControl(AOwner, vcl::backend::MakeNativeControl<TSpeedButtonPainter>(*this), 23, 22) {
  ClassInfo();
}
