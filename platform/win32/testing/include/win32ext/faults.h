// Faults on demand: a test makes a chosen Win32 function, or one of the system calls under the
// layer, fail with a chosen error. Part of the testing library; the programs never link it.
#pragma once

#include <windows.h>

#include <string_view>

namespace win32ext {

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

}  // namespace win32ext
