// What this Win32 layer offers beyond Win32 itself: the hooks another event loop needs to drive a
// thread's message queue, faults on demand and observation points for tests, and the COM port
// map. Code written against Win32 (comm/) never needs this header; the VCL layer, tools and tests
// do.
#pragma once

#include <windows.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// ---- COM port map ----------------------------------------------------------------------------
// A COM name opens what a link set by hand in the map folder names (comports set); a name without
// a link opens the machine's serial device that was given that number, as Windows numbers ports:
// the first time a device is seen it gets the lowest number that has neither a link nor a device,
// remembered by the device's stable identity in the folder's `assigned` subfolder, so it keeps
// its number on every plug. A name with neither opens nothing (ERROR_FILE_NOT_FOUND).

// The folder that holds the map's links: $QUORVANT_PORTS, else ~/.config/quorvant/ports.
std::string port_map_folder();

// The port number of "COMn" (any case, optionally behind the "\\.\" prefix), or 0 when the
// name is not a port name.
unsigned long com_port_number(std::string_view name);

// One serial device of the machine, as udev knows it. Virtual terminals, legacy ttyS ports with
// no UART behind them and the system console are not serial devices here.
struct SerialPortInfo {
  std::string device;    // the node: /dev/ttyACM0
  std::string identity;  // what its COM number is remembered by ("by-id:usb-...", "by-path:...")
  std::string by_id;     // its name in /dev/serial/by-id, or empty
  std::string by_path;   // its name in /dev/serial/by-path, or empty
  std::string vendor;    // as udev names them; empty when unknown
  std::string model;
};

// The machine's serial devices, in the order they are given numbers. Opens no device.
std::vector<SerialPortInfo> serial_ports();

enum class ComSource {
  kNone,      // neither a link nor an assignment: opens nothing
  kLink,      // a link set by hand (or some other entry of that name in the folder)
  kAssigned,  // the number was given to a device; `device` is empty while it is unplugged
};

struct ComTarget {
  ComSource source = ComSource::kNone;
  std::string device;                  // what CreateFileA opens; empty when it opens nothing
  std::string identity;                // kAssigned: the device the number belongs to
  std::optional<SerialPortInfo> port;  // kAssigned: the device, when it is plugged in
};

// What a COM name opens ("COM3" -> the link's target, or the device given number 3). Gives
// numbers to devices seen for the first time when the name has no link. nullopt for a name that
// is not COM followed by a number. Any thread; costs one udev enumeration when there is no link.
std::optional<ComTarget> resolve_com_name(std::string_view name);

// The numbers given to devices: COM number -> identity, whether the device is plugged in or not.
std::map<unsigned long, std::string> com_assignments();

// Drops the number given to a device (COMn's entry in `assigned`); the device gets the lowest
// free number at the next resolution. False when the name had no assignment or it could not be
// removed (`error` says which: empty for none).
bool forget_com_assignment(unsigned long number, std::string* error = nullptr);

}  // namespace win32ext
