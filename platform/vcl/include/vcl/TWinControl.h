// Controls that hold other controls and may take the keyboard focus.
#pragma once

#include <vcl/TControl.h>

#include <vector>

class TWinControl : public TControl {
 public:
  // Frees its child controls first (they leave their owner's list), then itself.
  ~TWinControl() override;
  static const TMetaClass& ClassInfo();

  int ControlCount() const { return static_cast<int>(FControls.size()); }
  // Children from the bottom of the stack (created first) to the top.
  TControl* Controls(int Index) const;

  int TabOrder() const { return FTabOrder; }
  void SetTabOrder(int Value) { FTabOrder = Value; }
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool Value) { FTabStop = Value; }
  // A control that takes the focus (a memo) takes it even when other controls cover it.
  virtual bool CanFocus() const { return false; }
  bool Focused() const;
  void SetFocus();

  TNotifyEvent OnEnter() const { return FOnEnter; }
  void SetOnEnter(TNotifyEvent Value) { FOnEnter = std::move(Value); }
  TNotifyEvent OnExit() const { return FOnExit; }
  void SetOnExit(TNotifyEvent Value) { FOnExit = std::move(Value); }
  TKeyPressEvent OnKeyPress() const { return FOnKeyPress; }
  void SetOnKeyPress(TKeyPressEvent Value) { FOnKeyPress = std::move(Value); }

  // Places the aligned children (see vcl/TControl.h); runs whenever the client area or an
  // aligned child changes.
  void AlignControls();

  void GetChildren(const std::function<void(TComponent* Child)>& Proc,
                   const TComponent* Root) const override;

  // Called by the widget.
  virtual void DoEnter();
  virtual void DoExit();
  // Raises OnKeyPress; returns the character to act on (0 when the handler swallowed it).
  char DoKeyPress(char Key);

 protected:
  TWinControl(TComponent* AOwner, std::unique_ptr<QWidget> Widget, int AWidth, int AHeight);
  // The client area within the control, in its own coordinates.
  virtual int ClientLeft() const { return 0; }
  virtual int ClientTop() const { return 0; }
  void Resize() override;
  void FontChanged() override;

 private:
  friend class TControl;
  void InsertControl(TControl* Control);
  void RemoveControl(TControl* Control);

  std::vector<TControl*> FControls;
  int FTabOrder = -1;
  bool FTabStop = false;
  bool FAligning = false;
  TNotifyEvent FOnEnter;
  TNotifyEvent FOnExit;
  TKeyPressEvent FOnKeyPress;
};
