// Faults on demand: the layer's functions ask here whether a test wants them to fail.
#pragma once

#include <windows.h>

#include <string_view>

namespace win32::faults {

// True when the test armed a failure for `function` and this call is one of those to fail; the
// error to report is stored in *error. Cheap when nothing is armed.
bool take(std::string_view function, DWORD* error);

}  // namespace win32::faults
