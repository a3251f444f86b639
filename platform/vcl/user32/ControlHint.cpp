#include "ControlHint.h"

#include <commctrl.h>
#include <initguid.h>
#include <oleacc.h>

#include <vector>

namespace vcl::detail {
namespace {

// Room TTM_GETTEXTA may fill: a tooltip keeps at most this much of a text shown by its own buffer
// (the documented limit of lpszText for a tool is 80 characters only for TTN_GETDISPINFO).
constexpr int kShownTextRoom = 1024;

HWND ToolTipWindow() {
  static const HWND Window = [] {
    INITCOMMONCONTROLSEX Controls{sizeof(Controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&Controls);
    HWND Created = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                                   WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
    if (Created != nullptr) {
      // Long hints wrap instead of running off the screen.
      SendMessageA(Created, TTM_SETMAXTIPWIDTH, 0, 400);
    }
    return Created;
  }();
  return Window;
}

TOOLINFOA ToolOf(HWND Window) {
  TOOLINFOA Tool{};
  Tool.cbSize = sizeof(Tool);
  Tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  Tool.hwnd = GetParent(Window);
  Tool.uId = reinterpret_cast<UINT_PTR>(Window);
  return Tool;
}

std::wstring Wide(const std::string& Text) {
  const int Length =
      MultiByteToWideChar(1252, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
  std::wstring Result(static_cast<std::size_t>(Length), L'\0');
  MultiByteToWideChar(1252, 0, Text.data(), static_cast<int>(Text.size()), Result.data(), Length);
  return Result;
}

// The accessible description, through the system's annotation service. A system without it (or
// without COM on this thread) leaves the description to the tooltip alone.
void SetAccessibleDescription(HWND Window, const std::string& Hint) {
  static const bool ComReady = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  if (!ComReady) {
    return;
  }
  IAccPropServices* Services = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IAccPropServices, reinterpret_cast<void**>(&Services)))) {
    return;
  }
  MSAAPROPID Property = PROPID_ACC_DESCRIPTION;
  if (Hint.empty()) {
    Services->ClearHwndProps(Window, OBJID_CLIENT, CHILDID_SELF, &Property, 1);
  } else {
    Services->SetHwndPropStr(Window, OBJID_CLIENT, CHILDID_SELF, Property, Wide(Hint).c_str());
  }
  Services->Release();
}

}  // namespace

void SetWindowHint(HWND Window, const std::string& Hint) {
  if (Window == nullptr) {
    return;
  }
  if (HWND Tips = ToolTipWindow(); Tips != nullptr) {
    TOOLINFOA Tool = ToolOf(Window);
    SendMessageA(Tips, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&Tool));
    if (!Hint.empty()) {
      Tool.lpszText = const_cast<char*>(Hint.c_str());
      SendMessageA(Tips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&Tool));
    }
  }
  SetAccessibleDescription(Window, Hint);
}

std::string WindowHintShown(HWND Window) {
  HWND Tips = ToolTipWindow();
  if (Window == nullptr || Tips == nullptr) {
    return {};
  }
  std::vector<char> Text(kShownTextRoom, '\0');
  TOOLINFOA Tool = ToolOf(Window);
  Tool.lpszText = Text.data();
  if (SendMessageA(Tips, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&Tool)) == 0) {
    return {};
  }
  Tool.lpszText = Text.data();
  SendMessageA(Tips, TTM_GETTEXTA, static_cast<WPARAM>(Text.size()),
               reinterpret_cast<LPARAM>(&Tool));
  return std::string(Text.data());
}

}  // namespace vcl::detail
