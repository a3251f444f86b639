/*
 * Keeps the child list of a control that has a window, lays aligned children out along its edges,
 * and passes focus, key and font changes on. TControl::SetParent and BringToFront edit the list
 * through InsertControl and RemoveControl, and its order serves as stacking order. Resizing and
 * the end of loading both lead to AlignControls.
 */
#include <vcl/TWinControl.h>

#include <vcl/ExceptionHook.h>
#include <vcl/TypInfo.h>

#include <vcl/user32/NativeControl.h>

#include "NotifyEvent.h"

#include <algorithm>

TWinControl::TWinControl(TComponent* AOwner, std::unique_ptr<vcl::backend::TNativeControl> AWidget,
                         int AWidth, int AHeight)
    : TControl(AOwner, std::move(AWidget), AWidth, AHeight) {
  ClassInfo();
}

TWinControl::~TWinControl() {
  // The last child is looked up afresh on each pass because its destructor calls RemoveControl and
  // shrinks the list. BeforeDestruction must come before delete, while the derived object is still
  // whole.
  while (!FControls.empty()) {
    TControl* Last = FControls.back();
    Last->BeforeDestruction();
    delete Last;  // leaves this list and its owner's
  }
}

const TMetaClass& TWinControl::ClassInfo() {
  static const TMetaClass& Info =
      TClassBuilder<TWinControl, TControl>("TWinControl")
          .Integer("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder, -1)
          .Boolean("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop, false)
          .Event("OnEnter", &TWinControl::OnEnter, &TWinControl::SetOnEnter)
          .Event("OnExit", &TWinControl::OnExit, &TWinControl::SetOnExit)
          .Event("OnKeyPress", &TWinControl::OnKeyPress, &TWinControl::SetOnKeyPress)
          .Register();
  return Info;
}

TControl* TWinControl::Controls(int Index) const {
  if (Index < 0 || Index >= ControlCount()) {
    return nullptr;
  }
  return FControls[static_cast<std::size_t>(Index)];
}

bool TWinControl::Focused() const {
  // GetFocus can return null, so without the first test a missing handle would count as focused.
  return Widget()->Handle() != nullptr && GetFocus() == Widget()->Handle();
}

void TWinControl::SetFocus() {
  if (CanFocus() && Widget()->Handle() != nullptr) {
    ::SetFocus(Widget()->Handle());
  }
}

void TWinControl::AlignControls() {
  // FAligning stops a call made during the layout from starting another. While loading nothing is
  // moved; Loaded does the layout afterwards.
  if (FAligning || ComponentState().Contains(csLoading)) {
    return;
  }
  FAligning = true;
  const int Inset = AlignInset();
  int Left = Inset;
  int Top = Inset;
  int Right = ClientWidth() - Inset;
  int Bottom = ClientHeight() - Inset;

  // Hidden controls take no room. The result is a separate list, so sorting it leaves the stacking
  // order in FControls alone.
  auto Aligned = [this](TAlign Which) {
    std::vector<TControl*> Result;
    for (TControl* Control : FControls) {
      if (Control->Align() == Which && Control->Visible()) {
        Result.push_back(Control);
      }
    }
    return Result;
  };
  auto ByTop = [](const TControl* A, const TControl* B) { return A->Top() < B->Top(); };
  auto ByLeft = [](const TControl* A, const TControl* B) { return A->Left() < B->Left(); };

  // Each group cuts its strip off what the earlier ones left. In a 200 by 100 client area with
  // inset 1, a top child 20 high gets width 198 and moves Top to 21; a left child 50 wide then
  // gets height 78, leaving 148 by 78 for alClient.
  std::vector<TControl*> Tops = Aligned(alTop);
  std::stable_sort(Tops.begin(), Tops.end(), ByTop);
  for (TControl* Control : Tops) {
    Control->SetBounds(Left, Top, std::max(0, Right - Left), Control->Height());
    Top += Control->Height();
  }
  std::vector<TControl*> Bottoms = Aligned(alBottom);
  // Swapped arguments sort downwards, so the lowest control is placed first, against the edge;
  // equal tops keep their list order.
  std::stable_sort(Bottoms.begin(), Bottoms.end(),
                   [&](const TControl* A, const TControl* B) { return ByTop(B, A); });
  for (TControl* Control : Bottoms) {
    Bottom -= Control->Height();
    Control->SetBounds(Left, Bottom, std::max(0, Right - Left), Control->Height());
  }
  std::vector<TControl*> Lefts = Aligned(alLeft);
  std::stable_sort(Lefts.begin(), Lefts.end(), ByLeft);
  for (TControl* Control : Lefts) {
    Control->SetBounds(Left, Top, Control->Width(), std::max(0, Bottom - Top));
    Left += Control->Width();
  }
  std::vector<TControl*> Rights = Aligned(alRight);
  std::stable_sort(Rights.begin(), Rights.end(),
                   [&](const TControl* A, const TControl* B) { return ByLeft(B, A); });
  for (TControl* Control : Rights) {
    Right -= Control->Width();
    Control->SetBounds(Right, Top, Control->Width(), std::max(0, Bottom - Top));
  }
  // Several alClient children all get this same rectangle and overlap.
  for (TControl* Control : Aligned(alClient)) {
    Control->SetBounds(Left, Top, std::max(0, Right - Left), std::max(0, Bottom - Top));
  }
  FAligning = false;
}

void TWinControl::GetChildren(const std::function<void(TComponent* Child)>& Proc,
                              const TComponent* Root) const {
  for (TControl* Control : FControls) {
    if (Control->Owner() == Root) {
      Proc(Control);
    }
  }
}

void TWinControl::Loaded() {
  TControl::Loaded();
  AlignControls();
}

void TWinControl::DoEnter() {
  vcl::detail::RaiseNotifyEvent(FOnEnter, this);
}

void TWinControl::DoExit() {
  vcl::detail::RaiseNotifyEvent(FOnExit, this);
}

char TWinControl::DoKeyPress(char Key) {
  try {
    if (FOnKeyPress) {
      // Running a copy lets the handler replace or clear OnKeyPress while it runs.
      const TKeyPressEvent Handler = FOnKeyPress;
      Handler(this, Key);
    }
  } catch (...) {
    HandleEventException(this);
    // Zero means no character: TMemo::TypeChar drops the key.
    return 0;
  }
  return Key;
}

void TWinControl::Resize() {
  AlignControls();
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  for (TControl* Control : FControls) {
    if (Control->ParentFont()) {
      Control->ApplyParentFont();
    }
  }
}

void TWinControl::InsertControl(TControl* Control) {
  FControls.push_back(Control);
  // The latest child lies on top: windows in the parent's z-order, graphic controls in the order
  // the parent paints them.
  if (HWND Child = Control->Widget()->Handle(); Child != nullptr) {
    ::SetParent(Child, Widget()->Handle());
    // This must follow ::SetParent, since z-order counts among siblings.
    SetWindowPos(Child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

// Only the list changes here, and an absent control is ignored. The child's window keeps its
// USER32 parent until another InsertControl moves it.
void TWinControl::RemoveControl(TControl* Control) {
  auto Found = std::find(FControls.begin(), FControls.end(), Control);
  if (Found != FControls.end()) {
    FControls.erase(Found);
  }
}
