// Controls: components shown on a form. Each is shown by a Qt widget of its own; positions are
// in pixels of the parent's client area, at 96 pixels per inch, as in the design.
//
// Stacking: a later child of a parent lies above an earlier one, for painting and for the mouse
// (a click reaches only the topmost control under the pointer). Align (alTop, alLeft...) places
// a control against the edges of its parent's client area, as the VCL stacks aligned siblings:
// top-aligned ones from the top in the order of their Top, left-aligned ones from the left by
// Left, right-aligned ones from the right edge by decreasing Left, bottom-aligned ones from the
// bottom, then alClient fills the rest.
//
// All of it belongs to the main thread.
#pragma once

#include <vcl/TComponent.h>
#include <vcl/TFont.h>

#include <memory>
#include <string>

class QWidget;
class TWinControl;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

class TControl : public TComponent {
 public:
  ~TControl() override;
  static const TMetaClass& ClassInfo();

  TWinControl* Parent() const { return FParent; }
  // Moves the control into Value's client area, above its other children.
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
  // The area inside the control's border (for a panel, inside its bevel).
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
  // A control with ParentFont (the default) shows its parent's font.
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

  // The widget that shows the control, for the platform layer and tests (PNG, synthetic input).
  QWidget* Widget() const { return FWidget.get(); }

  // ---- Streaming ------------------------------------------------------------------------------
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* Value) override;

  // Called by the widget: a click (press and release inside the control, left button).
  virtual void Click();

 protected:
  // Takes the widget that shows the control. Derived classes make their own widget class and
  // hand it over here.
  TControl(TComponent* AOwner, std::unique_ptr<QWidget> Widget, int AWidth, int AHeight);

  // Called after the control's size changed (from the program or from its parent's alignment).
  virtual void Resize() {}
  // Hooks for derived classes when text or font change.
  virtual void CaptionChanged() {}
  virtual void FontChanged();
  void UpdateWidgetGeometry();
  void ApplyParentFont();

  std::string FCaption;

 private:
  friend class TWinControl;

  TWinControl* FParent = nullptr;
  int FLeft = 0;
  int FTop = 0;
  int FWidth = 0;
  int FHeight = 0;
  TAlign FAlign = alNone;
  bool FVisible = true;
  bool FEnabled = true;
  TColor FColor = clBtnFace;
  TFont FFont;
  bool FParentFont = true;
  TNotifyEvent FOnClick;
  std::unique_ptr<QWidget> FWidget;
};
