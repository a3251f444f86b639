// Faults on demand: a test makes a chosen Win32 function, or one of the system calls under the
// layer, fail with a chosen error. Part of the testing library; the programs never link it.
#pragma once

#include <windows.h>

#include <string_view>

namespace win32ext {

// The error a system call is to fail with, as errno names it: fail_next("read", Errno{EIO}).
struct Errno {
  int value;
};

// Every fault is armed by the name of what is to fail, for the next `count` calls of it after
// `skip` calls that run as usual; calls from every thread count. A name has one armed fault at a
// time: arming it again (fail_next or return_next) replaces it, and a count of 0 disarms it.
//
// A Win32 function, by its Win32 name ("CreateEventA", "CreateThread", "LocalAlloc",
// "PostMessageA", "PostThreadMessageA", "SetTimer", "CreateWindowExA", "FormatMessageA",
// "CreateFileA", "ReadFile", "WriteFile", "WaitCommEvent", "GetOverlappedResult" ...), fails at
// once as it reports failure, with `error` as its last error; it starts nothing and a handle it
// was given stays good. The waits ("WaitForSingleObject", "WaitForMultipleObjects",
// "MsgWaitForMultipleObjects", each counting only its own calls) return WAIT_FAILED.
void fail_next(std::string_view call, DWORD error, int count = 1, int skip = 0);

// A system call of the layer, by the name the layer reports it by in its debug output, fails
// exactly as if the call itself had returned the POSIX error: the wrapper's own handling of that
// errno applies (EINTR is retried or read as "nothing yet", EAGAIN as "not now"), and the Win32
// function above turns it into its Win32 code the way it turns a real failure. An Errno of 0 is
// no failure: it disarms.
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
// output to standard error has no fault: it is where a failure is told.
void fail_next(std::string_view call, Errno error, int count = 1, int skip = 0);

// For the waits above: returns `value` at once instead of waiting, the last error untouched: the
// way to show what a caller does with a value it does not expect (WAIT_TIMEOUT from an INFINITE
// wait, WAIT_ABANDONED_0).
void return_next(std::string_view call, DWORD value, int count = 1, int skip = 0);

// Forgets every armed fault; tests call it in their set-up and tear-down.
void clear_faults();

}  // namespace win32ext
