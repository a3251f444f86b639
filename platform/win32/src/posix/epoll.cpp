/*
 * Wraps the epoll calls so that each outcome comes back as a Result holding a value or the call's
 * name and errno. Adding, changing and removing a descriptor share one helper, and every call
 * passes through the fault point first.
 */
#include "posix/epoll.h"

#include "posix/fault_point.h"

namespace win32::sys {

namespace {

Status control(int epoll_fd, int operation, int fd, std::uint32_t events, std::uint64_t data) {
  epoll_event event{};
  event.events = events;
  // The event data is a union, so whoever handles a returned event must read the same u64 member.
  event.data.u64 = data;
  if (call_or_fault("epoll_ctl", [&] { return ::epoll_ctl(epoll_fd, operation, fd, &event); }) != 0)
    return Status::failure("epoll_ctl", errno);
  return Unit{};
}

}  // namespace

Result<int> make_epoll() {
  const int fd = call_or_fault("epoll_create1", [] { return ::epoll_create1(EPOLL_CLOEXEC); });
  if (fd < 0)
    return Result<int>::failure("epoll_create1", errno);
  return fd;
}

Status epoll_add(int epoll_fd, int fd, std::uint32_t events, std::uint64_t data) {
  return control(epoll_fd, EPOLL_CTL_ADD, fd, events, data);
}

Status epoll_modify(int epoll_fd, int fd, std::uint32_t events, std::uint64_t data) {
  return control(epoll_fd, EPOLL_CTL_MOD, fd, events, data);
}

Status epoll_remove(int epoll_fd, int fd) {
  return control(epoll_fd, EPOLL_CTL_DEL, fd, 0, 0);
}

Result<int> epoll_wait_for(int epoll_fd, epoll_event* events, int capacity, int timeout_ms) {
  const int n = call_or_fault("epoll_wait",
                              [&] { return ::epoll_wait(epoll_fd, events, capacity, timeout_ms); });
  // Zero means either that the time ran out or, below, that a signal came; the caller cannot tell
  // which.
  if (n >= 0)
    return n;
  if (errno == EINTR)
    return 0;
  return Result<int>::failure("epoll_wait", errno);
}

}  // namespace win32::sys
