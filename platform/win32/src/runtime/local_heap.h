// The local heap as the layer itself uses it: blocks the layer hands to Win32 code (the text of
// FormatMessageA) come from here so LocalFree takes them back, without counting as the caller's
// LocalAlloc calls when a test arms a LocalAlloc fault.
#pragma once

#include <windows.h>

namespace win32::runtime {

// A block as LocalAlloc gives it; null with ERROR_NOT_ENOUGH_MEMORY set on failure.
HLOCAL allocate_local(UINT flags, SIZE_T bytes);

// Number of blocks given out and not yet freed, process-wide.
long local_blocks_live();

}  // namespace win32::runtime
