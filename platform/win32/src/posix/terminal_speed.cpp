// Integer line rates through termios2. This file includes the kernel's termios definitions, which
// clash with the C library's <termios.h>, so it includes nothing that pulls that header in and
// declares ioctl itself.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>

#include "posix/fault_point.h"
#include "posix/system.h"

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace win32::sys {

Result<unsigned> terminal_speed(int fd) {
  termios2 tio{};
  if (call_or_fault("ioctl(TCGETS2)", [&] { return ioctl(fd, TCGETS2, &tio); }) != 0)
    return Result<unsigned>::failure("ioctl(TCGETS2)", errno);
  return static_cast<unsigned>(tio.c_ospeed);
}

Status set_terminal_custom_speed(int fd, unsigned baud) {
  termios2 tio{};
  if (call_or_fault("ioctl(TCGETS2)", [&] { return ioctl(fd, TCGETS2, &tio); }) != 0)
    return Status::failure("ioctl(TCGETS2)", errno);
  tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = baud;
  tio.c_ospeed = baud;
  for (;;) {
    if (call_or_fault("ioctl(TCSETS2)", [&] { return ioctl(fd, TCSETS2, &tio); }) == 0)
      return Unit{};
    if (errno != EINTR)
      return Status::failure("ioctl(TCSETS2)", errno);
  }
}

}  // namespace win32::sys
