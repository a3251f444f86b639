/*
 * Paints a push button whose look follows its pressed state, Flat, Enabled, font and caption. The
 * widget base tracks the left mouse button in FPressed and asks for a repaint on press and
 * release; paintEvent only turns that state into edges and text. The click itself is raised by the
 * base on release.
 */
#include <vcl/TSpeedButton.h>

#include <vcl/TypInfo.h>

#include "Gui.h"
#include "Painting.h"
#include "VclWidget.h"

#include <QPaintEvent>

namespace {

// Handed its button when made (still being built then); calls on it only while attached.
class TSpeedButtonWidget final : public vcl::detail::TVclWidget {
 public:
  explicit TSpeedButtonWidget(const TSpeedButton& Button) : FButton(Button) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!Attached()) {
      return;
    }
    const TSpeedButton& Button = FButton;
    QPainter Painter(this);
    Painter.fillRect(rect(), vcl::detail::ToQColor(clBtnFace));
    QRect Inner = rect();
    // Pressed is tested before Flat, so a flat button still shows a sunken edge while held down.
    if (FPressed) {
      Inner = vcl::detail::DrawBevel(Painter, Inner, false, 1);
    } else if (!Button.Flat()) {
      // The classic button edge: a dark outer ring and a raised inner one.
      Painter.setPen(vcl::detail::ToQColor(clBlack));
      Painter.drawLine(Inner.bottomLeft(), Inner.bottomRight());
      Painter.drawLine(Inner.topRight(), Inner.bottomRight());
      // Takes the dark ring off the right and bottom only: a 23 by 22 button leaves 22 by 21 for
      // the raised bevel.
      Inner.adjust(0, 0, -1, -1);
      Inner = vcl::detail::DrawBevel(Painter, Inner, true, 1);
    }
    QRect TextRect = rect();
    if (FPressed) {
      // The caption moves one pixel right and down with the press, so the face seems to sink.
      TextRect.translate(1, 1);
    }
    const QColor TextColor = Button.Enabled()
                                 ? vcl::detail::ToQColor(Button.Font().Color())
                                 : vcl::detail::ToQColor(static_cast<TColor>(0xFF000010u));
    vcl::detail::DrawCentredText(Painter, TextRect, vcl::detail::FromAnsi(Button.Caption()),
                                 TextColor);
  }

 private:
  const TSpeedButton& FButton;
};

}  // namespace

TSpeedButton::TSpeedButton(TComponent* AOwner)
    : TControl(AOwner, vcl::detail::MakeWidget<TSpeedButtonWidget>(*this), 23, 22) {
  ClassInfo();
}

const TMetaClass& TSpeedButton::ClassInfo() {
  static const TMetaClass& Info =
      TClassBuilder<TSpeedButton, TControl>("TSpeedButton")
          .Boolean("Flat", &TSpeedButton::Flat, &TSpeedButton::SetFlat, false)
          .Register();
  return Info;
}

void TSpeedButton::SetFlat(bool Value) {
  if (Value != FFlat) {
    FFlat = Value;
    Invalidate();
  }
}
