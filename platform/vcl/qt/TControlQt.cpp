// What a control asks of its Qt widget: its place, visibility, font and painting.
#include <vcl/TControl.h>

#include <vcl/TWinControl.h>

#include "Gui.h"
#include "VclWidget.h"

TControl::TControl(TComponent* AOwner, std::unique_ptr<vcl::backend::TNativeControl> AWidget,
                   int AWidth, int AHeight)
    : TComponent(AOwner), FWidth(AWidth), FHeight(AHeight), FWidget(std::move(AWidget)) {
  ClassInfo();
  FWidget->Attach(this);
  FFont.OnChange = [this] {
    if (!FFollowingParent) {
      FParentFont = false;
    }
    FontChanged();
  };
  FWidget->setFont(vcl::detail::ToQFont(FFont));
  UpdateWidgetGeometry();
  UpdateWidgetVisibility();
}

TControl::~TControl() {
  FFont.OnChange = nullptr;
  if (FParent != nullptr) {
    FParent->RemoveControl(this);
    FParent = nullptr;
  }
  FWidget->Detach();
  FWidget.reset();
}

void TControl::SetParent(TWinControl* Value) {
  if (Value == FParent) {
    return;
  }
  if (FParent != nullptr) {
    FParent->RemoveControl(this);
  }
  FParent = Value;
  if (FParent != nullptr) {
    FParent->InsertControl(this);
    if (FParentFont) {
      ApplyParentFont();
    }
  } else {
    FWidget->setParent(nullptr);
  }
  UpdateWidgetGeometry();
  UpdateWidgetVisibility();
  RequestParentAlign();
}

void TControl::SetEnabled(bool Value) {
  if (Value == FEnabled) {
    return;
  }
  FEnabled = Value;
  FWidget->setEnabled(Value);
  FWidget->update();
}

void TControl::FontChanged() {
  FWidget->setFont(vcl::detail::ToQFont(FFont));
  FWidget->update();
}

void TControl::HintChanged() {
  const QString Text = vcl::detail::FromAnsi(FHint);
  FWidget->setToolTip(Text);
  FWidget->setAccessibleDescription(Text);
}

void TControl::Invalidate() {
  FWidget->update();
}

void TControl::Repaint() {
  if (FWidget->isVisible()) {
    FWidget->repaint();
  }
}

void TControl::BringToFront() {
  FWidget->raise();
  if (FParent != nullptr) {
    FParent->RemoveControl(this);
    FParent->InsertControl(this);
  }
}

void TControl::UpdateWidgetGeometry() {
  FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
}

void TControl::UpdateWidgetVisibility() {
  // A widget without a parent is a window of its own: a control shows only inside its parent.
  FWidget->setVisible(FVisible && FParent != nullptr);
}
