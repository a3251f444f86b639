// The clocks' one setting: where timeGetTime and GetTickCount count from.
#pragma once

#include <windows.h>

namespace win32::runtime {

// Shifts the origin of timeGetTime (and GetTickCount with it) so that it reads `value` now, so
// that tests reach the 32-bit wrap without waiting 49.7 days.
void set_time_origin(DWORD value);

}  // namespace win32::runtime
