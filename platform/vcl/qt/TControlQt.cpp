// What a control asks of its Qt widget: its place, visibility, font and painting.
#include <vcl/TControl.h>

#include <vcl/TWinControl.h>

#include "Gui.h"
#include "VclWidget.h"

void vcl::backend::TNativeControlDeleter::operator()(TNativeControl* Widget) const {
  std::default_delete<TNativeControl>()(Widget);
}

void TControl::AttachWidget() {
  FWidget->Attach(this);
}

void TControl::DetachWidget() {
  FWidget->Detach();
}

void TControl::UpdateWidgetFont() {
  FWidget->setFont(vcl::detail::ToQFont(FFont));
}

void TControl::UpdateWidgetEnabled() {
  FWidget->setEnabled(FEnabled);
}

void TControl::RaiseWidget() {
  FWidget->raise();
}

void TControl::ReleaseWidgetFromParent() {
  FWidget->setParent(nullptr);
}

void TControl::Invalidate() {
  FWidget->update();
}

void TControl::Repaint() {
  if (FWidget->isVisible()) {
    FWidget->repaint();
  }
}

void TControl::UpdateWidgetGeometry() {
  FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
}

void TControl::UpdateWidgetVisibility() {
  // A widget without a parent is a window of its own: a control shows only inside its parent.
  FWidget->setVisible(FVisible && FParent != nullptr);
}
