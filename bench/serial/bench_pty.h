// A pseudo-terminal pair for the serial benchmarks: the benchmark holds the master (blocking, so
// its read and write loops cost no polling), the port under test opens the slave by its path.
// No termios on the master: its settings calls would act on the slave, the port under test.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace bench {

struct Pty {
  int master = -1;
  std::string slave;  // empty when the system gave no pseudo-terminal
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
      return;
    slave = ::ptsname(master);
  }
  ~Pty() {
    if (master >= 0)
      ::close(master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
};

}  // namespace bench
