// Every POSIX call the Win32 layer makes goes through this namespace: each wrapper retries on
// EINTR where the call may be interrupted, and reports failure as the call's name with errno, so
// that callers turn it into a Win32 code in exactly one place (win32_error_from_errno).
//
// Faults for tests are injected here, inside each wrapper (posix/fault_point.h), by the call's name
// (win32ext::fail_next with an Errno), and above this level by Win32 function name (faults.h).
#pragma once

#include <pthread.h>
#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace win32::sys {

// The outcome of one system call: a value, or the call's name and errno. A result that is not
// looked at is a failure nobody hears of, so dropping one is a compile error; a caller that has
// nothing to do with a failure says why with ignore_result().
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  static Result failure(std::string_view call, int error) { return Result(call, error); }

  bool ok() const { return error_ == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return value_; }
  T& value() { return value_; }
  int error() const { return error_; }
  std::string_view call() const { return call_; }

 private:
  Result(std::string_view call, int error) : value_{}, call_(call), error_(error) {}
  T value_{};
  std::string_view call_;
  int error_ = 0;
};

struct Unit {};
using Status = Result<Unit>;

// Drops a result on purpose. `why` is there for the reader (and for grep): the one line that
// says why nothing can or need be done when this call fails.
template <class T>
constexpr void ignore_result(const Result<T>& /*result*/, std::string_view /*why*/) {}

// The one mapping from errno to a Win32 error code, for every call of the layer.
DWORD win32_error_from_errno(int error);

// Tells a person reading the debug output (OutputDebugStringA) which system call failed and why,
// which the Win32 code the caller gets cannot say: one line "<where>: <call>: <reason>", e.g.
// "CreateFileA: /dev/ttyUSB0: open: Permission denied". `where` names the Win32 function and,
// where there is one, the device or file. For failures a person may have to act on (a port that
// does not open, settings a device refuses, a thread or queue that cannot be made); a name that
// names nothing is an answer, not one of these.
void report_failure(std::string_view where, std::string_view call, int error);
template <class T>
void report_failure(std::string_view where, const Result<T>& failed) {
  report_failure(where, failed.call(), failed.error());
}

// Sets the calling thread's last error from a failed result and returns FALSE, the usual tail of
// a Win32 function that failed in a system call.
template <class T>
BOOL fail_with(const Result<T>& r) {
  SetLastError(win32_error_from_errno(r.error()));
  return FALSE;
}

// ---- Wrappers. Each section belongs to the part of the layer that needs it; add calls here,
// never call the C library's system calls elsewhere in the layer.

// ---- Kernel objects, threads and message queues (system_kernel.cpp).

// The calling thread's OS id (gettid); unique among the live threads of the system.
DWORD current_thread_id();
DWORD current_process_id();

// Starts a detached OS thread running entry(argument); stack_size 0 means the default.
Status start_thread(void* (*entry)(void*), void* argument, std::size_t stack_size);

// Makes a thread blocked in a system call (a modem-line wait, the reactor's epoll_wait) return
// with EINTR: a signal whose handler does nothing, installed (once, process-wide, only where
// nobody else handles it) without SA_RESTART. Fails once the thread has ended.
Status interrupt_blocking_call(pthread_t thread);

// The nice value of one thread (setpriority/getpriority on its id).
Status set_thread_nice(DWORD thread_id, int nice);
Result<int> thread_nice(DWORD thread_id);

// An eventfd counter, non-blocking and close-on-exec; signal adds one, drain empties it.
Result<int> make_eventfd();
Status signal_eventfd(int fd);
Status drain_eventfd(int fd);
Status close_fd(int fd);

// Milliseconds of CLOCK_MONOTONIC_COARSE: the clock the scheduler's tick advances (a few ms
// apart), read from the vDSO without entering the kernel and without reading the time-stamp
// counter, so it costs a fraction of a fine reading. Same origin as CLOCK_MONOTONIC. No fault
// point: nothing above has a failure to handle (a kernel without the coarse clock gets the fine
// one instead).
std::uint64_t coarse_monotonic_milliseconds();

// Writes all of a buffer to a descriptor (standard error for debug output).
Status write_all(int fd, const char* data, std::size_t size);

}  // namespace win32::sys
