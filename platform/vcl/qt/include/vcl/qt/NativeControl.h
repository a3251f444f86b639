// What a control's Widget() is on the Qt backend: the base of every widget that shows a control.
// Public controls' headers hold it as an opaque type; only the backend and the tests that drive
// its widgets (synthetic input, geometry, pictures) include this header, which makes it a QWidget.
//
// The control attaches itself once its base part is built and lets go (Detach) before the
// widget is destroyed, so that events Qt sends while a widget is being destroyed reach nothing.
#pragma once

#include <QWidget>

class TControl;

namespace vcl::backend {

class TNativeControl : public QWidget {
 public:
  TNativeControl();

  TControl* Control() const { return FControl; }
  // True from the control's Attach to its Detach: only then may the widget call on it.
  bool Attached() const { return FControl != nullptr; }
  void Attach(TControl* Control) { FControl = Control; }
  void Detach() { FControl = nullptr; }

 protected:
  // Left button pressed and released over the widget: the control's Click.
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

  bool FPressed = false;

 private:
  TControl* FControl = nullptr;
};

}  // namespace vcl::backend
