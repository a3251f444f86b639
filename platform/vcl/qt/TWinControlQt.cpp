// A container's focus and stacking on Qt: its children are child widgets.
#include <vcl/TWinControl.h>

#include "Gui.h"
#include "VclWidget.h"

// Defined where the native object's type is complete: the constructor may destroy its argument.
TWinControl::TWinControl(TComponent* AOwner, vcl::backend::TNativeControlPtr AWidget, int AWidth,
                         int AHeight)
    : TControl(AOwner, std::move(AWidget), AWidth, AHeight) {
  ClassInfo();
}

bool TWinControl::Focused() const {
  return Widget()->hasFocus();
}

void TWinControl::SetFocus() {
  if (CanFocus()) {
    Widget()->setFocus(Qt::OtherFocusReason);
  }
}

void TWinControl::InsertControl(TControl* Control) {
  FControls.push_back(Control);
  // The latest child lies on top.
  Control->Widget()->setParent(Widget());
  Control->Widget()->raise();
}
