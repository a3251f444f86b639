// How a control's hint reaches a Windows user: a tooltip control shows it while the pointer rests
// on the control's window, and Microsoft Active Accessibility's dynamic annotation gives it to
// screen readers as the window's description (accDescription). One tooltip window serves every
// control of the process; it is made on first use.
//
// Main thread only, like the controls.
#pragma once

#include <windows.h>

#include <string>

namespace vcl::detail {

// Shows Hint (Windows-1252 text) as Window's tooltip and accessible description; an empty hint
// takes both away. A window that is null is left alone.
void SetWindowHint(HWND Window, const std::string& Hint);

// The text the tooltip control holds for Window, empty when it holds none: what a user would see
// (for tests).
std::string WindowHintShown(HWND Window);

}  // namespace vcl::detail
