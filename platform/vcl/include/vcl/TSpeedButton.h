// Speed buttons: a flat push button with a caption and a click event; it never takes the
// keyboard focus, so clicking it leaves the focus where it was.
#pragma once

#include <vcl/TControl.h>

class TSpeedButton : public TControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);
  static const TMetaClass& ClassInfo();

  bool Flat() const { return FFlat; }
  void SetFlat(bool Value);

 private:
  bool FFlat = false;
};
