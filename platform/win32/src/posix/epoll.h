// System calls of the serial reactor (io/reactor.h): one epoll set watching every open
// device's descriptor. Each wrapper retries on EINTR where the call can be interrupted and
// reports failure as the call's name with errno.
#pragma once

#include <sys/epoll.h>

#include <cstdint>

#include "posix/system.h"

namespace win32::sys {

// A new epoll set, close-on-exec.
Result<int> make_epoll();
// Adds, changes or removes (events ignored) `fd` in the set; `data` comes back with its events.
Status epoll_add(int epoll_fd, int fd, std::uint32_t events, std::uint64_t data);
Status epoll_modify(int epoll_fd, int fd, std::uint32_t events, std::uint64_t data);
Status epoll_remove(int epoll_fd, int fd);
// Waits at most `timeout_ms` (-1: no limit) for descriptors of the set to be ready; the number
// filled in. A signal ends the wait early and is reported as 0 ready, since the caller works its
// time-out out again each round anyway.
Result<int> epoll_wait_for(int epoll_fd, epoll_event* events, int capacity, int timeout_ms);

}  // namespace win32::sys
