// A form on Qt: a top-level widget, shown, closed and sized through the window manager.
#include <vcl/TForm.h>

#include <vcl/Exception.h>
#include <vcl/FormDescription.h>
#include <vcl/TApplication.h>
#include <vcl/TypInfo.h>

#include "Gui.h"
#include "NotifyEvent.h"
#include "VclWidget.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

namespace {

// Handed its form when made (still being built then); calls on it only while attached.
class TFormWidget final : public vcl::detail::TVclWidget {
 public:
  explicit TFormWidget(TForm& Form) : FForm(Form) {
    // The usual sizeable window: a border that can be dragged and the system menu with
    // minimise, maximise and close.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (Attached()) {
      QPainter Painter(this);
      Painter.fillRect(rect(), vcl::detail::ToQColor(FForm.Color()));
    }
  }
  void resizeEvent(QResizeEvent* Event) override {
    if (Attached()) {
      FForm.ClientResized(Event->size().width(), Event->size().height());
    }
  }
  void closeEvent(QCloseEvent* Event) override {
    Event->accept();
    if (Attached()) {
      FForm.Closed();
    }
  }

 private:
  TForm& FForm;
};

}  // namespace

TForm::TForm(TComponent* AOwner)
    : TWinControl(AOwner, vcl::detail::MakeWidget<TFormWidget>(*this), 0, 0) {
  ClassInfo();
  // A form has no parent: its font is its own, and its widget is a window.
  SetParentFont(false);
  // Hidden until shown, as a VCL form is.
  SetVisible(false);
  SetBounds(0, 0, 320, 240);
}

void TForm::ScaleDesignToScreen() {
  // A design's pixels are Qt's device-independent ones, which Qt scales to the screen itself.
}

void TForm::SetActiveControl(TWinControl* Value) {
  FActiveControl = Value;
  if (FActiveControl != nullptr && Widget()->isVisible()) {
    FActiveControl->SetFocus();
  }
}

void TForm::CaptionChanged() {
  Widget()->setWindowTitle(vcl::detail::FromAnsi(FCaption));
}

void TForm::Show() {
  if (FPosition == poScreenCenter && !FShownOnce) {
    if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
      const QRect Area = Screen->availableGeometry();
      FLeft = Area.x() + (Area.width() - FWidth) / 2;
      FTop = Area.y() + (Area.height() - FHeight) / 2;
    }
  }
  FShownOnce = true;
  SetVisible(true);
  Widget()->move(FLeft, FTop);
  Widget()->show();
  Widget()->activateWindow();
  if (FActiveControl != nullptr) {
    FActiveControl->SetFocus();
  }
}

void TForm::Close() {
  Widget()->close();
}

void TForm::UpdateWidgetGeometry() {
  QWidget* Window = Widget();
  if (Window->size() != QSize(FWidth, FHeight)) {
    Window->resize(FWidth, FHeight);
  }
}

void TForm::UpdateWidgetVisibility() {
  if (!Visible()) {
    Widget()->hide();
  }
}
