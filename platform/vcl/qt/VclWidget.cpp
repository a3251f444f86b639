#include "VclWidget.h"

#include <vcl/TControl.h>

#include <QMouseEvent>

namespace vcl::backend {

TNativeControl::TNativeControl() {
  setFocusPolicy(Qt::NoFocus);
  // Painted by the control itself, over its own background.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TNativeControl::mousePressEvent(QMouseEvent* Event) {
  // Accepted, so that the press goes no further than the topmost control under the pointer.
  Event->accept();
  if (Event->button() == Qt::LeftButton) {
    FPressed = true;
    update();
  }
}

void TNativeControl::mouseReleaseEvent(QMouseEvent* Event) {
  Event->accept();
  if (Event->button() != Qt::LeftButton || !FPressed) {
    return;
  }
  FPressed = false;
  update();
  if (rect().contains(Event->position().toPoint()) && FControl != nullptr && FControl->Enabled()) {
    FControl->Click();
  }
}

}  // namespace vcl::backend
