// What tests read of the layer's process-wide state (debug output, open handles, live heap blocks,
// parked threads) and the one clock setting they may change. Part of the testing library; the
// programs never link it.
#pragma once

#include <windows.h>

#include <string>

namespace win32ext {

// Everything OutputDebugStringA has sent since the last clear, concatenated as sent.
std::string debug_output();
void clear_debug_output();

// Shifts the origin of timeGetTime (and GetTickCount with it) so that it reads `value` now (to
// test the 32-bit wrap).
void set_time_origin(DWORD value);

// Number of LocalAlloc blocks not yet freed, process-wide.
long local_blocks_outstanding();

// Number of handles open in the handle table, process-wide: every handle CreateEventA,
// CreateThread or CreateFileA gave out and CloseHandle has not yet closed. Events and threads use
// no file descriptors, so this is what shows that a routine closed all it opened. A thread that
// has ended still counts until its handle is closed; a failed CloseHandle changes nothing.
long handles_outstanding();

// Whether the last SetThreadPriority on a thread reached the OS (false: it was only recorded,
// or the handle is not a thread's).
bool thread_priority_applied(HANDLE thread);

// Number of threads parked for good after TerminateThread, process-wide.
long threads_parked();

}  // namespace win32ext
