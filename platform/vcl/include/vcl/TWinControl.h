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

  // Places the aligned children (see vcl/TControl.h).
  void AlignControls();

  void GetChildren(const std::function<void(TComponent* Child)>& Proc,
                   const TComponent* Root) const override;
  void Loaded() override;

  // Called by the widget when the focus comes and goes.
  virtual void DoEnter();
  virtual void DoExit();
  // Raises OnKeyPress; returns the character to act on (0 when the handler dropped it, or when
  // it raised: the exception goes to the application's default handling).
  char DoKeyPress(char Key);

 protected:
  TWinControl(TComponent* AOwner, vcl::backend::TNativeControlPtr AWidget, int AWidth, int AHeight);
  // How far inside the control its aligned children start (a panel's border and bevels).
  virtual int AlignInset() const { return 0; }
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
