// What this Win32 layer offers beyond Win32 itself: the hooks another event loop needs to drive a
// thread's message queue, faults on demand and observation points for tests, and the COM port
// map. Code written against Win32 (comm/) never needs this header; the VCL layer, tools and tests
// do.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace win32ext {

// ---- Driving a thread's queue from another event loop --------------------------------------
// All of these act on the calling thread's queue, creating it if it does not exist yet (as a
// first PeekMessageA would).

// A descriptor that becomes readable when the calling thread's queue gains a posted message (or
// a quit request). It stays readable until the queue has been drained with PeekMessageA; the
// caller never reads from it. Owned by the queue; valid for the thread's life.
int queue_wake_fd();

// Time until the calling thread's next timer is due: nullopt when it has no timer, zero when a
// tick is due now.
std::optional<std::chrono::milliseconds> next_timer_due();

// ---- Faults on demand (tests) ----------------------------------------------------------------
// Makes the next `count` calls of the named function (its Win32 name, e.g. "CreateEventA",
// "CreateThread", "LocalAlloc", "PostMessageA", "PostThreadMessageA", "FormatMessageA") fail
// with `error`, as that function reports failure. Calls from every thread count. `skip` calls
// succeed first, so a test can fail, say, the second CreateEventA of a routine. The waits
// ("WaitForSingleObject", "WaitForMultipleObjects", "MsgWaitForMultipleObjects", each counting
// only its own calls) fail at once with WAIT_FAILED and `error` as the last error.
void fail_next(std::string_view function, DWORD error, int count = 1, int skip = 0);
// Makes the next `count` calls of the named wait (after `skip` calls that work as usual) return
// `value` at once instead of waiting, the last error untouched: the way to show what a caller
// does with a value it does not expect (WAIT_TIMEOUT from an INFINITE wait, WAIT_ABANDONED_0).
// A function has one armed fault at a time: this replaces a fail_next of the same function and
// fail_next replaces it.
void return_next(std::string_view function, DWORD value, int count = 1, int skip = 0);
// Makes the next `count` calls of one of the layer's system-call wrappers (after `skip` calls
// that run as usual) fail with the POSIX error `error_number`, exactly as if the call itself had
// returned it: the wrapper's own handling of that errno applies (EINTR is retried or read as
// "nothing yet", EAGAIN as "not now"), and the Win32 function above turns it into its Win32 code
// the way it turns a real failure. Calls from every thread count. `call` is the name the layer
// reports the call by in its debug output:
//   devices and files   "open", "fstat", "stat", "read", "write", "pread", "pwrite", "poll"
//   exclusive use       "flock", "ioctl(TIOCEXCL)", "ioctl(TIOCNXCL)"
//   terminal settings   "tcgetattr", "ioctl(TCSETS)", "ioctl(TCGETS2)", "ioctl(TCSETS2)",
//                       "tcflush"
//   modem lines, queues "ioctl(TIOCMGET)", "ioctl(TIOCMBIS)", "ioctl(TIOCMBIC)",
//                       "ioctl(TIOCGICOUNT)", "ioctl(TIOCMIWAIT)", "ioctl(TIOCINQ)",
//                       "ioctl(TIOCOUTQ)", "pthread_kill"
//   kernel objects      "eventfd", "read(eventfd)", "write(eventfd)", "close", "pthread_create",
//                       "setpriority", "getpriority"
// A close made to fail still frees its descriptor, as Linux's close does. The write of debug
// output to standard error has no fault: it is where a failure is told. Independent of
// fail_next: a Win32 name and a call's name never stand for each other.
void fail_next_syscall(std::string_view call, int error_number, int count = 1, int skip = 0);
// Forgets every armed fault; tests call it in their set-up and tear-down.
void clear_faults();

// ---- Observation points (tests) ----------------------------------------------------------------
// Everything OutputDebugStringA has sent since the last clear, concatenated as sent.
std::string debug_output();
void clear_debug_output();

// Shifts the origin of timeGetTime so that it reads `value` now (to test the 32-bit wrap).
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

// ---- COM port map ----------------------------------------------------------------------------
// The folder that holds the map's links: $QUORVANT_PORTS, else ~/.config/quorvant/ports.
std::string port_map_folder();
// The device a COM name opens ("COM3" -> the link's target, or /dev/ttyS2 without a link);
// nullopt for a name that is not COM followed by a number.
std::optional<std::string> resolve_com_name(std::string_view name);

}  // namespace win32ext
