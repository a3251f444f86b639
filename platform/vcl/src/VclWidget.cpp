#include "VclWidget.h"

#include <vcl/TControl.h>

#include <QMouseEvent>

namespace vcl::detail {

TVclWidget::TVclWidget() {
  setFocusPolicy(Qt::NoFocus);
  // Painted by the control itself, over its own background.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TVclWidget::mousePressEvent(QMouseEvent* Event) {
  // Accepted, so that the press goes no further than the topmost control under the pointer.
  Event->accept();
  if (Event->button() == Qt::LeftButton) {
    FPressed = true;
    update();
  }
}

void TVclWidget::mouseReleaseEvent(QMouseEvent* Event) {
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

}  // namespace vcl::detail
