// Controls: components shown on a form. Each is shown by an object of the backend's (Widget():
// a Qt widget on Linux; on Windows a window of its own or an area its parent paints); positions are
// in pixels relative to the parent's top-left corner, at 96 pixels per inch, as in the design.
//
// Stacking: a later child of a parent lies above an earlier one, for painting and for the mouse
// (a click reaches only the topmost control under the pointer). Align (alTop, alLeft...) places
// a control against the edges of its parent's client area (for a panel, inside its bevels), as
// the VCL stacks aligned siblings: top-aligned ones from the top in the order of their Top,
// bottom-aligned ones from the bottom by decreasing Top, left-aligned ones from the left by Left,
// right-aligned ones from the right edge by decreasing Left, then alClient fills the rest.
// While a description is being read, alignment waits until everything is in place (Loaded), so
// the design positions decide the order.
//
// All of it belongs to the main thread.
#pragma once

#include <vcl/TComponent.h>
#include <vcl/TFont.h>

#include <memory>
#include <string>
#include <utility>

class TWinControl;

namespace vcl::backend {
// The toolkit's object that shows a control. Only the backend defines it; code above the VCL
// holds it opaque (the Qt backend's definition is in <vcl/qt/NativeControl.h>).
class TNativeControl;
// Frees a native object. Defined by the backend, where the type is complete, so that the
// framework can own and hand on one it cannot see.
struct TNativeControlDeleter {
  void operator()(TNativeControl* Widget) const;
};
using TNativeControlPtr = std::unique_ptr<TNativeControl, TNativeControlDeleter>;

// Makes a native object of the backend's class W (derived from TNativeControl).
template <typename W, typename... A>
TNativeControlPtr MakeNativeControl(A&&... Args) {
  return TNativeControlPtr(std::make_unique<W>(std::forward<A>(Args)...).release());
}
}  // namespace vcl::backend

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

class TControl : public TComponent {
 public:
  ~TControl() override;
  static const TMetaClass& ClassInfo();

  TWinControl* Parent() const { return FParent; }
  // Moves the control into Value, above its other children.
  void SetParent(TWinControl* Value);

  int Left() const { return FLeft; }
  void SetLeft(int Value);
  int Top() const { return FTop; }
  void SetTop(int Value);
  int Width() const { return FWidth; }
  void SetWidth(int Value);
  int Height() const { return FHeight; }
  void SetHeight(int Value);
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  // The control's client area; for most controls the whole control.
  virtual int ClientWidth() const { return FWidth; }
  virtual int ClientHeight() const { return FHeight; }
  virtual void SetClientWidth(int Value);
  virtual void SetClientHeight(int Value);

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign Value);
  // Writing the text the control already has changes nothing (no repaint).
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  // A control with ParentFont (the default) shows its parent's font; changing its Font clears
  // ParentFont, as in the VCL.
  TFont& Font() { return FFont; }
  const TFont& Font() const { return FFont; }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool Value);

  TNotifyEvent OnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent Value) { FOnClick = std::move(Value); }

  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Invalidate schedules a repaint; Repaint and Refresh paint at once.
  void Invalidate();
  void Repaint();
  void Refresh() { Repaint(); }
  void BringToFront();

  // The backend's object that shows the control, for the backend and its tests (PNG, synthetic
  // input).
  vcl::backend::TNativeControl* Widget() const { return FWidget.get(); }

  // ---- Streaming ------------------------------------------------------------------------------
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* Value) override;

  // Called by the widget: a click (left button pressed and released over the control). Raises
  // OnClick; an exception from the handler goes to the application's default handling.
  virtual void Click();

 protected:
  // Takes the widget that shows the control: derived classes make their own widget class (see
  // MakeWidget in the layer's sources) and hand it over here.
  TControl(TComponent* AOwner, vcl::backend::TNativeControlPtr AWidget, int AWidth, int AHeight);

  // After the control's size changed (from the program or from its parent's alignment).
  virtual void Resize() {}
  virtual void CaptionChanged();
  virtual void FontChanged();
  // Places the widget at the control's bounds (forms override: they are windows).
  virtual void UpdateWidgetGeometry();
  virtual void UpdateWidgetVisibility();
  void ApplyParentFont();
  void RequestParentAlign();

  std::string FCaption;
  int FLeft = 0;
  int FTop = 0;
  int FWidth = 0;
  int FHeight = 0;

 private:
  friend class TWinControl;

  // The native half, one definition per backend: each hands one change to the toolkit's
  // object and does nothing else.
  void AttachWidget();
  void DetachWidget();
  void UpdateWidgetFont();
  void UpdateWidgetEnabled();
  void RaiseWidget();
  // The control left its parent and has none now.
  void ReleaseWidgetFromParent();

  TWinControl* FParent = nullptr;
  TAlign FAlign = alNone;
  bool FVisible = true;
  bool FEnabled = true;
  TColor FColor = clBtnFace;
  TFont FFont;
  bool FParentFont = true;
  bool FFollowingParent = false;
  TNotifyEvent FOnClick;
  vcl::backend::TNativeControlPtr FWidget;
};
