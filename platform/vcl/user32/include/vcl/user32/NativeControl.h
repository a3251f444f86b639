// What a control's Widget() is on the USER32 backend. A windowed control (a form, a panel, a
// memo) is a window: one of the layer's own class, whose messages reach Message, or a system
// control (EDIT) subclassed so that they do too. A graphic control (a speed button) has no
// window: its parent paints it and passes it the mouse, so it never takes the focus.
//
// Public controls' headers hold it as an opaque type; only the backend and the tests that drive
// it (geometry, pictures) include this header. The control attaches itself once its base part is
// built and lets go (Detach) before the object goes, so that messages the system sends while a
// window is being destroyed reach nothing. Everything here belongs to the main thread.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

class TControl;
class TFont;

namespace vcl::backend {

class TNativeControl {
 public:
  // A graphic control: painted on its parent's window.
  TNativeControl();
  // A windowed control: a window of ClassName (null for the layer's own class) with the given
  // styles, a child of a hidden window until its control gets a parent (WS_CHILD in Style), or a
  // top-level window.
  TNativeControl(const char* ClassName, DWORD Style, DWORD ExStyle);
  virtual ~TNativeControl();
  TNativeControl(const TNativeControl&) = delete;
  TNativeControl& operator=(const TNativeControl&) = delete;

  TControl* Control() const { return FControl; }
  bool Attached() const { return FControl != nullptr; }
  void Attach(TControl* Control) { FControl = Control; }
  void Detach() { FControl = nullptr; }

  // The control's window; null for a graphic control.
  HWND Handle() const { return FHandle; }
  bool Windowed() const { return FHandle != nullptr; }
  // The window the control is drawn in: its own, or its parent's for a graphic control (null
  // while it has no parent).
  HWND PaintWindow() const;
  // The control's rectangle in PaintWindow's client coordinates.
  RECT PaintRect() const;

  // Where a graphic control was last placed, which its parent repaints when it moves.
  RECT& PaintedRect() { return FPaintedRect; }

  // The font the control draws with (and that a system control is given).
  void SetFont(const TFont& Font);
  HFONT Font() const { return FFont.get(); }

  // Draws the control into Dc, whose origin is the control's top-left corner. A windowed control
  // of the layer's class then has its graphic children drawn over it.
  virtual void Paint(HDC Dc, const RECT& Client);
  // The window's messages; the default handles painting and the mouse for the layer's class and
  // passes the rest on (Default).
  virtual LRESULT Message(UINT Msg, WPARAM WParam, LPARAM LParam);
  // What the window's class does with a message.
  LRESULT Default(UINT Msg, WPARAM WParam, LPARAM LParam);

  // The text the process's tooltip control shows over this control's window (its hint); empty
  // when it shows none.
  std::string ShownHint() const;

  // The left button is down over the control (a speed button draws itself sunken).
  bool Pressed() const { return FPressed; }

 private:
  struct TFontDeleter {
    void operator()(HFONT Font) const { DeleteObject(Font); }
  };
  static LRESULT CALLBACK WindowProcedure(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  void PaintWithChildren(HDC Dc);
  TNativeControl* GraphicChildAt(POINT Point) const;

  HWND FHandle = nullptr;
  WNDPROC FOriginal = nullptr;
  TControl* FControl = nullptr;
  std::unique_ptr<std::remove_pointer_t<HFONT>, TFontDeleter> FFont;
  RECT FPaintedRect{};
  bool FPressed = false;
  // The graphic child the left button went down on, which gets the click when it comes up.
  TNativeControl* FPressedChild = nullptr;
};

}  // namespace vcl::backend
