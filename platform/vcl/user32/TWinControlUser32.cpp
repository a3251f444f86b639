// A container's focus and stacking on USER32: windowed children in its z-order, graphic ones in
// the order it paints them.
#include <vcl/TWinControl.h>

#include <vcl/user32/NativeControl.h>

// Defined where the native object's type is complete: the constructor may destroy its argument.
TWinControl::TWinControl(TComponent* AOwner, vcl::backend::TNativeControlPtr AWidget, int AWidth,
                         int AHeight)
    : TControl(AOwner, std::move(AWidget), AWidth, AHeight) {
  ClassInfo();
}

bool TWinControl::Focused() const {
  return Widget()->Handle() != nullptr && GetFocus() == Widget()->Handle();
}

void TWinControl::SetFocus() {
  if (CanFocus() && Widget()->Handle() != nullptr) {
    ::SetFocus(Widget()->Handle());
  }
}

void TWinControl::InsertControl(TControl* Control) {
  FControls.push_back(Control);
  // The latest child lies on top: windows in the parent's z-order, graphic controls in the order
  // the parent paints them.
  if (HWND Child = Control->Widget()->Handle(); Child != nullptr) {
    ::SetParent(Child, Widget()->Handle());
    SetWindowPos(Child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}
