#include <vcl/TForm.h>

#include "Gui.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

bool SaveFormImage(TForm& Form, const std::string& FileName) {
  vcl_gui::EnsureGui();
  // grab() renders the window and its children as they stand, shown or not, at 96 pixels per
  // inch on the offscreen platform as on a display.
  const QPixmap Image = Form.Widget()->grab();
  return Image.save(QString::fromLocal8Bit(FileName.c_str()), "PNG");
}
