// A speed button's properties, alike on every backend; its painting and mouse handling are the
// backend's (TSpeedButtonQt.cpp, TSpeedButtonUser32.cpp).
#include <vcl/TSpeedButton.h>

#include <vcl/TypInfo.h>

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
