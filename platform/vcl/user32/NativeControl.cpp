// One window class for the layer's windowed controls, and the subclassing of system controls,
// both leading to TNativeControl::Message through a window property that holds the object.
#include <vcl/user32/NativeControl.h>

#include <vcl/TApplication.h>
#include <vcl/TControl.h>
#include <vcl/TWinControl.h>

#include "ControlHint.h"
#include "Gui.h"

#include <windowsx.h>

namespace vcl::backend {

namespace {

// Gives controls their Win32 windows and carries messages, painting and clicks between the two.
// WindowProcedure finds the object in a window property and passes the message to Message; for a
// system control that forwards to the control's own procedure through Default, otherwise it paints
// and tracks the left button here. A graphic control has no window, so its FHandle is null: its
// parent's window paints it and finds it under the pointer. FHandle also returns to null when the
// window is destroyed, which the destructor relies on.
constexpr const char* kClassName = "QuorvantVclControl";
constexpr const char* kObjectProperty = "QuorvantVclNativeControl";

// Registers once per process: the static keeps the first call's atom, so a Procedure passed later
// is ignored.
ATOM RegisterLayerClass(WNDPROC Procedure) {
  static const ATOM Atom = [Procedure] {
    WNDCLASSEXA Class{};
    Class.cbSize = sizeof(Class);
    // Redrawn whole when resized: captions are centred.
    Class.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    Class.lpfnWndProc = Procedure;
    Class.hInstance = GetModuleHandleA(nullptr);
    Class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    Class.lpszClassName = kClassName;
    return RegisterClassExA(&Class);
  }();
  return Atom;
}

// Child windows wait here, hidden, until their control gets a parent.
HWND ParkingWindow() {
  static const HWND Parking = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr,
                                              nullptr, GetModuleHandleA(nullptr), nullptr);
  return Parking;
}

}  // namespace

TNativeControl::TNativeControl() = default;

TNativeControl::TNativeControl(const char* ClassName, DWORD Style, DWORD ExStyle) {
  // As on Linux, a control starts the application itself, so a test may simply create a form.
  Application->Initialize();
  RegisterLayerClass(&WindowProcedure);
  const bool Child = (Style & WS_CHILD) != 0;
  // The last argument comes back as lpCreateParams in WM_NCCREATE, which is how a window of the
  // layer's class finds its object while still being created. A system class never looks at it
  // here, because its procedure is replaced only after creation.
  HWND Created =
      CreateWindowExA(ExStyle, ClassName != nullptr ? ClassName : kClassName, "", Style, 0, 0, 0, 0,
                      Child ? ParkingWindow() : nullptr, nullptr, GetModuleHandleA(nullptr), this);
  if (Created == nullptr) {
    return;  // the control shows nothing; every call on a null window fails harmlessly
  }
  FHandle = Created;
  if (ClassName != nullptr) {
    // A system control: its messages come here first, then go to its own procedure.
    SetPropA(FHandle, kObjectProperty, this);
    // The property has to be in place before this swap, since WindowProcedure sends messages of a
    // window without one to DefWindowProcA, bypassing the system control's own procedure.
    FOriginal = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProcedure)));
  }
}

std::string TNativeControl::ShownHint() const {
  return vcl::detail::WindowHintShown(FHandle);
}

TNativeControl::~TNativeControl() {
  if (FHandle != nullptr) {
    // Detached before DestroyWindow, so that the destruction messages reach the default or the
    // original procedure and not an object that is half gone.
    RemovePropA(FHandle, kObjectProperty);
    if (FOriginal != nullptr) {
      SetWindowLongPtrA(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FOriginal));
    }
    DestroyWindow(FHandle);
  }
}

LRESULT CALLBACK TNativeControl::WindowProcedure(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_NCCREATE) {
    auto* Create = reinterpret_cast<const CREATESTRUCTA*>(LParam);
    auto* Native = static_cast<TNativeControl*>(Create->lpCreateParams);
    if (Native != nullptr) {
      Native->FHandle = Wnd;
      SetPropA(Wnd, kObjectProperty, Native);
    }
  }
  auto* Native = static_cast<TNativeControl*>(GetPropA(Wnd, kObjectProperty));
  if (Native == nullptr) {
    return DefWindowProcA(Wnd, Msg, WParam, LParam);
  }
  // The last message a window receives, also when it goes down with its parent. Default still
  // needs FHandle, so it is cleared afterwards; the destructor then skips a window that no longer
  // exists.
  if (Msg == WM_NCDESTROY) {
    RemovePropA(Wnd, kObjectProperty);
    const LRESULT Result = Native->Default(Msg, WParam, LParam);
    Native->FHandle = nullptr;
    return Result;
  }
  return Native->Message(Msg, WParam, LParam);
}

LRESULT TNativeControl::Default(UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (FOriginal != nullptr) {
    return CallWindowProcA(FOriginal, FHandle, Msg, WParam, LParam);
  }
  return DefWindowProcA(FHandle, Msg, WParam, LParam);
}

HWND TNativeControl::PaintWindow() const {
  if (FHandle != nullptr) {
    return FHandle;
  }
  if (FControl == nullptr || FControl->Parent() == nullptr) {
    return nullptr;
  }
  return FControl->Parent()->Widget()->Handle();
}

// Coordinates are those of PaintWindow. A control at 10, 20 sized 30 by 40 gives {0, 0, 30, 40}
// with its own window, and {10, 20, 40, 60} in its parent's client area without one.
RECT TNativeControl::PaintRect() const {
  if (FControl == nullptr) {
    return RECT{};
  }
  if (FHandle != nullptr) {
    return RECT{0, 0, FControl->Width(), FControl->Height()};
  }
  return RECT{FControl->Left(), FControl->Top(), FControl->Left() + FControl->Width(),
              FControl->Top() + FControl->Height()};
}

void TNativeControl::SetFont(const TFont& Font) {
  FFont.reset(vcl::detail::MakeFont(Font));
  if (FHandle != nullptr && FOriginal != nullptr) {
    // WM_SETFONT does not pass ownership, so FFont must keep the font alive while the control uses
    // it. The layer's own windows are sent nothing.
    SendMessageA(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.get()), TRUE);
  }
}

void TNativeControl::Paint(HDC Dc, const RECT& Client) {
  if (FControl != nullptr) {
    vcl::detail::FillColor(Dc, Client, FControl->Color());
  }
}

void TNativeControl::PaintWithChildren(HDC Dc) {
  if (FControl == nullptr) {
    return;
  }
  const RECT Client{0, 0, FControl->Width(), FControl->Height()};
  Paint(Dc, Client);
  const auto* Container = dynamic_cast<const TWinControl*>(FControl);
  if (Container == nullptr) {
    return;
  }
  // Bottom of the stack first, so that later children lie above earlier ones.
  for (int Index = 0; Index < Container->ControlCount(); ++Index) {
    const TControl* Child = Container->Controls(Index);
    TNativeControl* Native = Child->Widget();
    // Children with a window paint themselves on their own WM_PAINT.
    if (Native->Windowed() || !Child->Visible()) {
      continue;
    }
    const int Saved = SaveDC(Dc);
    POINT Origin{};
    GetViewportOrgEx(Dc, &Origin);
    // Added to the origin already set, since a caller's DC may be shifted: origin 5 and Left 10
    // give 15. The clip below is in the moved coordinates, so it must follow; RestoreDC undoes
    // both before the next child.
    SetViewportOrgEx(Dc, Origin.x + Child->Left(), Origin.y + Child->Top(), nullptr);
    IntersectClipRect(Dc, 0, 0, Child->Width(), Child->Height());
    Native->Paint(Dc, RECT{0, 0, Child->Width(), Child->Height()});
    RestoreDC(Dc, Saved);
  }
}

// Searches in the reverse of painting order, so the child drawn last wins. Disabled children count
// too: they take the press, and it does not fall through to the parent.
TNativeControl* TNativeControl::GraphicChildAt(POINT Point) const {
  const auto* Container = dynamic_cast<const TWinControl*>(FControl);
  if (Container == nullptr) {
    return nullptr;
  }
  // The topmost graphic child under the point.
  for (int Index = Container->ControlCount() - 1; Index >= 0; --Index) {
    const TControl* Child = Container->Controls(Index);
    TNativeControl* Native = Child->Widget();
    if (Native->Windowed() || !Child->Visible()) {
      continue;
    }
    const RECT Area = Native->PaintRect();
    if (PtInRect(&Area, Point)) {
      return Native;
    }
  }
  return nullptr;
}

LRESULT TNativeControl::Message(UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (FOriginal != nullptr) {
    return Default(Msg, WParam, LParam);
  }
  switch (Msg) {
    case WM_ERASEBKGND:
      return 1;  // painting covers the whole window
    case WM_PAINT: {
      PAINTSTRUCT Paint{};
      HDC Dc = BeginPaint(FHandle, &Paint);
      PaintWithChildren(Dc);
      EndPaint(FHandle, &Paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintWithChildren(reinterpret_cast<HDC>(WParam));
      return 0;
    case WM_LBUTTONDOWN: {
      const POINT Point{GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam)};
      TNativeControl* Pressed = GraphicChildAt(Point);
      TNativeControl* Target = Pressed != nullptr ? Pressed : this;
      FPressedChild = Pressed;
      Target->FPressed = true;
      // Capture brings the release here even when the pointer has left the window, so the pressed
      // state is not left behind.
      SetCapture(FHandle);
      const RECT Area = Target->PaintRect();
      InvalidateRect(FHandle, Target == this ? nullptr : &Area, FALSE);
      return 0;
    }
    case WM_LBUTTONUP: {
      const POINT Point{GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam)};
      // The release belongs to whatever was pressed, not to what now lies under the pointer.
      TNativeControl* Target = FPressedChild != nullptr ? FPressedChild : this;
      FPressedChild = nullptr;
      const bool WasPressed = Target->FPressed;
      Target->FPressed = false;
      if (GetCapture() == FHandle) {
        ReleaseCapture();
      }
      const RECT Area = Target->PaintRect();
      InvalidateRect(FHandle, Target == this ? nullptr : &Area, FALSE);
      // Without a control the rectangle is empty and holds no point. PtInRect leaves out the right
      // and bottom edges: at width 30, x = 29 is inside and 30 is not.
      const RECT Inside = Target == this ? RECT{0, 0, FControl ? FControl->Width() : 0,
                                                FControl ? FControl->Height() : 0}
                                         : Area;
      if (WasPressed && PtInRect(&Inside, Point) && Target->FControl != nullptr &&
          Target->FControl->Enabled()) {
        // Comes last, once the pressed state and the capture are settled, because the handler may
        // run arbitrary code; no member is touched after it.
        Target->FControl->Click();
      }
      return 0;
    }
    default:
      return Default(Msg, WParam, LParam);
  }
}

}  // namespace vcl::backend
