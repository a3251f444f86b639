// A form's scroll bars, as designs give them (HorzScrollBar.Visible = False). Forms of this
// layer never scroll: their controls are laid out at the design's size, so a scroll bar is
// never shown whatever these say; they are kept so that designs read and write unchanged.
#pragma once

#include <vcl/TObject.h>

class TControlScrollBar : public TPersistent {
 public:
  TControlScrollBar();
  static const TMetaClass& ClassInfo();

  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }
  int Range() const { return FRange; }
  void SetRange(int Value) { FRange = Value; }

 private:
  bool FVisible = true;
  int FRange = 0;
};
