// The kernel's own termios2 (asm/termbits.h) gives the speed as a number of baud for standard and
// arbitrary rates alike, which the C library's struct termios cannot. Its header clashes with the
// C library's <termios.h>, so this file includes neither anything that pulls that in nor the
// other's names.

#include "LineSettings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace modemsim {

LineSettings ReadLineSettings(int fd) {
  struct termios2 settings {};
  if (::ioctl(fd, TCGETS2, &settings) != 0) {
    return {};
  }
  LineSettings line;
  line.baud = static_cast<int>(settings.c_ospeed);
  if ((settings.c_cflag & CBAUD) == B0) {
    line.baud = 0;
  }
  line.stop_bits = (settings.c_cflag & CSTOPB) != 0 ? 2 : 1;
  return line;
}

}  // namespace modemsim
