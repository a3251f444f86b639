/*
 * Registers a scroll bar's Range and Visible properties for streaming; the constructor calls
 * ClassInfo, so the class is registered before the first instance is in use.
 */
#include <vcl/TControlScrollBar.h>

#include <vcl/TypInfo.h>

TControlScrollBar::TControlScrollBar() {
  ClassInfo();
}

const TMetaClass& TControlScrollBar::ClassInfo() {
  static const TMetaClass& Info =
      TClassBuilder<TControlScrollBar, TPersistent>("TControlScrollBar")
          .Integer("Range", &TControlScrollBar::Range, &TControlScrollBar::SetRange, 0)
          .Boolean("Visible", &TControlScrollBar::Visible, &TControlScrollBar::SetVisible, true)
          .Register();
  return Info;
}
