#include <vcl/TForm.h>

#include "Gui.h"

#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>

bool SaveFormImage(TForm& Form, const std::string& FileName) {
  vcl::detail::EnsureGui();
  QWidget* Window = Form.Widget();
  // Rendered at one device pixel per design pixel (a high-density display would otherwise double
  // it), the window and its children as they stand, shown or not.
  QPixmap Image(Window->size());
  Image.setDevicePixelRatio(1.0);
  Image.fill(vcl::detail::ToQColor(Form.Color()));
  Window->render(&Image);
  return Image.save(QString::fromLocal8Bit(FileName.c_str()), "PNG");
}

TShownRect ShownRect(const TForm& Form, const TControl& Control) {
  const QWidget* Window = Form.Widget();
  const QWidget* Widget = Control.Widget();
  const QPoint At = Widget == Window ? QPoint(0, 0) : Widget->mapTo(Window, QPoint(0, 0));
  return {At.x(), At.y(), Widget->width(), Widget->height()};
}
