// Utility windows: one Win32 window class whose procedure looks the window's method up in a
// table, so that the method (a std::function) lives in C++ ownership rather than behind a raw
// pointer in the window's user data.
#include <vcl/UtilityWindow.h>

#include <vcl/ExceptionHook.h>

#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr const char* kClassName = "TPUtilWindow";

struct TMethods {
  std::mutex Lock;
  std::map<HWND, std::shared_ptr<TWndMethod>> ByWindow;
};

TMethods& Methods() {
  // Never destroyed: a utility window may be freed during static destruction.
  static auto* Instance = new TMethods;
  return *Instance;
}

std::shared_ptr<TWndMethod> MethodOf(HWND Wnd) {
  TMethods& Table = Methods();
  std::lock_guard Guard(Table.Lock);
  auto Found = Table.ByWindow.find(Wnd);
  return Found == Table.ByWindow.end() ? nullptr : Found->second;
}

LRESULT CALLBACK UtilWindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  // Held for the call, so that a method that deallocates its own window runs to its end.
  const std::shared_ptr<TWndMethod> Method = MethodOf(Wnd);
  if (!Method || !*Method) {
    return DefWindowProcA(Wnd, Msg, WParam, LParam);
  }
  TMessage Message{Msg, WParam, LParam, 0};
  try {
    (*Method)(Message);
  } catch (...) {
    HandleEventException(nullptr);
  }
  return Message.Result;
}

bool RegisterUtilClass() {
  static const bool Registered = [] {
    WNDCLASSA Class{};
    Class.lpfnWndProc = &UtilWindowProc;
    Class.lpszClassName = kClassName;
    return RegisterClassA(&Class) != 0;
  }();
  return Registered;
}

}  // namespace

HWND AllocateHWnd(TWndMethod Method) {
  if (!RegisterUtilClass()) {
    return nullptr;
  }
  HWND Wnd =
      CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (Wnd == nullptr) {
    return nullptr;
  }
  TMethods& Table = Methods();
  std::lock_guard Guard(Table.Lock);
  Table.ByWindow[Wnd] = std::make_shared<TWndMethod>(std::move(Method));
  return Wnd;
}

void DeallocateHWnd(HWND Wnd) {
  if (Wnd == nullptr) {
    return;
  }
  std::shared_ptr<TWndMethod> Method;
  {
    TMethods& Table = Methods();
    std::lock_guard Guard(Table.Lock);
    auto Found = Table.ByWindow.find(Wnd);
    if (Found != Table.ByWindow.end()) {
      Method = std::move(Found->second);
      Table.ByWindow.erase(Found);
    }
  }
  // The method is gone from the table first: WM_DESTROY goes to the default procedure, not to
  // an object that is being freed.
  DestroyWindow(Wnd);
}
