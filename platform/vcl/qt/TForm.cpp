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

TForm::~TForm() {
  // A form deleted directly still raises OnDestroy, though by now the derived class's own
  // members are gone: free forms through their owner or FreeAndNil.
  DoDestroy();
}

const TMetaClass& TForm::ClassInfo() {
  static const TMetaClass& Info =
      TClassBuilder<TForm, TWinControl>("TForm")
          // A form's size is its client area here: the frame belongs to the window manager, so
          // Width and Height are read (older designs carry them) but never written.
          .Integer("Width", &TForm::Width, &TForm::SetWidth)
          .NotStored()
          .Integer("Height", &TForm::Height, &TForm::SetHeight)
          .NotStored()
          .Boolean("ParentFont", &TForm::ParentFont, &TForm::SetParentFont, false)
          .NotStored()
          .Boolean("Visible", &TForm::Visible, &TForm::SetVisible, false)
          .Boolean("AutoScroll", &TForm::AutoScroll, &TForm::SetAutoScroll, true)
          .Component("ActiveControl", &TForm::ActiveControl, &TForm::SetActiveControl)
          .Object("HorzScrollBar", &TForm::HorzScrollBar)
          .Object("VertScrollBar", &TForm::VertScrollBar)
          .Integer("ClientHeight", &TForm::ClientHeight, &TForm::SetClientHeight)
          .Integer("ClientWidth", &TForm::ClientWidth, &TForm::SetClientWidth)
          .Enumeration("Position", &TForm::Position, &TForm::SetPosition,
                       {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly",
                        "poScreenCenter"},
                       poDesigned)
          .Boolean("OldCreateOrder", &TForm::OldCreateOrder, &TForm::SetOldCreateOrder)
          .Boolean("Scaled", &TForm::Scaled, &TForm::SetScaled, true)
          .Integer("PixelsPerInch", &TForm::PixelsPerInch, &TForm::SetPixelsPerInch)
          .Integer("TextHeight", &TForm::TextHeight, &TForm::SetTextHeight)
          .Event("OnCreate", &TForm::OnCreate, &TForm::SetOnCreate)
          .Event("OnDestroy", &TForm::OnDestroy, &TForm::SetOnDestroy)
          .Event("OnResize", &TForm::OnResize, &TForm::SetOnResize)
          .Register();
  return Info;
}

void TForm::AfterConstruction() {
  if (FCreated) {
    return;
  }
  FCreated = true;
  const TMetaClass* Meta = FindClassOf(typeid(*this));
  if (Meta != nullptr && !Meta->DescriptionName().empty()) {
    const std::optional<std::string> Text = FindFormDescription(Meta->DescriptionName());
    if (!Text) {
      throw EReadError("form description " + Meta->DescriptionName() + " not found");
    }
    ReadComponentText(*this, *Meta, *Text, Meta->DescriptionName());
  }
  if (OnCreate()) {
    const TNotifyEvent Handler = OnCreate();
    Handler(this);
  }
}

void TForm::BeforeDestruction() {
  SetState(csDestroying, true);
  DoDestroy();
}

void TForm::DoDestroy() {
  if (FDestroyed) {
    return;
  }
  FDestroyed = true;
  vcl::detail::RaiseNotifyEvent(FOnDestroy, this);
}

int TForm::ClientWidth() const {
  return FWidth;
}
int TForm::ClientHeight() const {
  return FHeight;
}
void TForm::SetClientWidth(int Value) {
  SetBounds(FLeft, FTop, Value, FHeight);
}
void TForm::SetClientHeight(int Value) {
  SetBounds(FLeft, FTop, FWidth, Value);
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

void TForm::GetChildren(const std::function<void(TComponent* Child)>& Proc,
                        const TComponent* Root) const {
  // In creation order: what the root owns and either has no parent (timers, components) or lies
  // directly on the form; controls nested deeper come with their parents.
  if (Root == this) {
    TComponent::GetChildren(Proc, Root);
  } else {
    TWinControl::GetChildren(Proc, Root);
  }
}

void TForm::ClientResized(int AWidth, int AHeight) {
  if (AWidth == FWidth && AHeight == FHeight) {
    return;
  }
  FWidth = AWidth;
  FHeight = AHeight;
  Resize();
}

void TForm::Resize() {
  TWinControl::Resize();
  vcl::detail::RaiseNotifyEvent(FOnResize, this);
}

void TForm::Closed() {
  SetVisible(false);
  Application->FormClosed(this);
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
