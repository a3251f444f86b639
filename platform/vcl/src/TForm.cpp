// What a form does the same on every backend: its published properties, reading its description,
// its client area, its destruction events and the children it streams. Its window, showing,
// closing and scaling are the backend's (TFormQt.cpp, TFormUser32.cpp).
#include <vcl/TForm.h>

#include <vcl/Exception.h>
#include <vcl/FormDescription.h>
#include <vcl/TApplication.h>
#include <vcl/TypInfo.h>

#include "NotifyEvent.h"

TForm::~TForm() {
  // A form deleted directly still raises OnDestroy, though by now the derived class's own
  // members are gone: free forms through their owner or FreeAndNil.
  DoDestroy();
}

const TMetaClass& TForm::ClassInfo() {
  static const TMetaClass& Info =
      TClassBuilder<TForm, TWinControl>("TForm")
          // A form's size is its client area on every backend (on Linux the frame belongs to the
          // window manager), so that one design reads the same everywhere: Width and Height are
          // read (older designs carry them) but never written.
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
    ScaleDesignToScreen();
  }
  // Not through RaiseNotifyEvent: an exception from OnCreate goes to whoever creates the form.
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
