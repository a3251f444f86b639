// System calls of the kernel-object and message-queue parts of the layer.
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "posix/fault_point.h"
#include "posix/system.h"

#include <csignal>

namespace win32::sys {

namespace {

// The signal needs a real handler: an ignored signal would not interrupt a blocked call, and the
// default action of a real-time signal would end the process.
void ignore_signal(int) {}

int interrupting_signal() {
  static const int number = [] {
    // SIGRTMIN is worked out at run time, because the thread library keeps the first real-time
    // signals for itself.
    const int signal = SIGRTMIN + 4;
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    if (current.sa_handler == SIG_DFL) {
      struct sigaction action {};
      action.sa_handler = ignore_signal;  // no SA_RESTART: the blocked call must return
      ::sigemptyset(&action.sa_mask);
      ::sigaction(signal, &action, nullptr);
    }
    return signal;
  }();
  return number;
}

}  // namespace

// The signal ends a call that is already blocked. One that arrives just before the thread blocks
// runs its handler and is gone, so the wait that follows is not cut short.
Status interrupt_blocking_call(pthread_t thread) {
  const int error = call_or_fault_returning_error(
      "pthread_kill", [&] { return ::pthread_kill(thread, interrupting_signal()); });
  if (error != 0) {
    return Status::failure("pthread_kill", error);
  }
  return Unit{};
}

std::uint64_t coarse_monotonic_milliseconds() {
  timespec now{};
  if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0)
    ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole milliseconds, the remainder dropped: 12 s and 345678901 ns give 12000 + 345 = 12345. The
  // seconds are widened first so that the product is computed in 64 bits.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

DWORD current_thread_id() {
  // The kernel's thread id, not the pthread_t, since this is the id that set_thread_nice and
  // thread_nice pass to the kernel.
  return static_cast<DWORD>(::gettid());
}

DWORD current_process_id() {
  return static_cast<DWORD>(::getpid());
}

Status start_thread(void* (*entry)(void*), void* argument, std::size_t stack_size) {
  pthread_attr_t attributes;
  if (int error = ::pthread_attr_init(&attributes); error != 0) {
    return Status::failure("pthread_attr_init", error);
  }
  // From here on a failure is carried in `error` and skips the later steps, so that the attributes
  // are destroyed on one common way out. A failure to set an attribute is therefore reported under
  // the name pthread_create too.
  int error = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (error == 0 && stack_size != 0) {
    const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    // pthread_attr_setstacksize refuses a size below the minimum with EINVAL, so a small request
    // is raised to it.
    if (stack_size < minimum)
      stack_size = minimum;
    error = ::pthread_attr_setstacksize(&attributes, stack_size);
  }
  pthread_t thread{};
  if (error == 0)
    error = call_or_fault_returning_error(
        "pthread_create", [&] { return ::pthread_create(&thread, &attributes, entry, argument); });
  ::pthread_attr_destroy(&attributes);
  if (error != 0)
    return Status::failure("pthread_create", error);
  return Unit{};
}

Status set_thread_nice(DWORD thread_id, int nice) {
  if (call_or_fault("setpriority", [&] {
        // On Linux, PRIO_PROCESS with a thread's id changes that one thread and not its whole
        // process.
        return ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread_id), nice);
      }) != 0) {
    return Status::failure("setpriority", errno);
  }
  return Unit{};
}

Result<int> thread_nice(DWORD thread_id) {
  errno = 0;  // getpriority may legitimately return -1
  const int nice = call_or_fault(
      "getpriority", [&] { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread_id)); });
  if (nice == -1 && errno != 0)
    return Result<int>::failure("getpriority", errno);
  return nice;
}

Result<int> make_eventfd() {
  const int fd = call_or_fault("eventfd", [] { return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); });
  if (fd < 0)
    return Result<int>::failure("eventfd", errno);
  return fd;
}

Status signal_eventfd(int fd) {
  // An eventfd is written and read in units of eight bytes, hence the 64-bit type.
  const std::uint64_t one = 1;
  for (;;) {
    if (call_or_fault("write(eventfd)", [&] { return ::write(fd, &one, sizeof one); }) ==
        static_cast<ssize_t>(sizeof one))
      return Unit{};
    if (errno == EINTR)
      continue;
    // EAGAIN: the counter is at its maximum, which is as readable as it gets.
    if (errno == EAGAIN)
      return Unit{};
    return Status::failure("write(eventfd)", errno);
  }
}

Status drain_eventfd(int fd) {
  std::uint64_t count = 0;
  for (;;) {
    // Without EFD_SEMAPHORE one read takes the whole count and resets it to zero, so three signals
    // need a single drain.
    if (call_or_fault("read(eventfd)", [&] { return ::read(fd, &count, sizeof count); }) ==
        static_cast<ssize_t>(sizeof count))
      return Unit{};
    if (errno == EINTR)
      continue;
    if (errno == EAGAIN)
      return Unit{};  // already empty
    return Status::failure("read(eventfd)", errno);
  }
}

Status close_fd(int fd) {
  // Not retried on EINTR: on Linux the descriptor is released even when close is interrupted.
  // A close a test made fail frees the descriptor too, as every failed close on Linux does.
  const auto fault = faults::next("close", faults::Fault::Of::kSystemCall);
  const int injected = fault ? static_cast<int>(fault->code) : 0;
  // The real close runs even when a fault is armed, and its own errno wins over the injected one.
  // EINTR from either counts as success below.
  const int error = ::close(fd) != 0 ? errno : injected;
  if (error != 0 && error != EINTR)
    return Status::failure("close", error);
  return Unit{};
}

// No fault point: this writes the debug output that tells of failures.
Status write_all(int fd, const char* data, std::size_t size) {
  // Goes on after a short write with the bytes still left; a size of 0 succeeds without a call.
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return Status::failure("write", errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return Unit{};
}

}  // namespace win32::sys
