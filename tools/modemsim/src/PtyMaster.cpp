/*
 * Builds the master end in one constructor, where each system call that fails ends in a throw, so
 * an object that exists has an unlocked, non-blocking, raw terminal.
 */
#include "PtyMaster.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace modemsim {
namespace {

// Reads errno, so call it straight after the step that failed.
[[noreturn]] void Fail(const char* step) {
  throw std::runtime_error(std::string("cannot create a pseudo-terminal (") + step +
                           "): " + std::strerror(errno));
}

}  // namespace

PtyMaster::PtyMaster() : fd_(::posix_openpt(O_RDWR | O_NOCTTY)) {
  if (!fd_) {
    Fail("posix_openpt");
  }
  if (::grantpt(fd_.get()) != 0) {
    Fail("grantpt");
  }
  if (::unlockpt(fd_.get()) != 0) {
    Fail("unlockpt");
  }
  const char* name = ::ptsname(fd_.get());
  if (name == nullptr) {
    Fail("ptsname");
  }
  // ptsname returns a static buffer that a later call may overwrite, so the name is copied at
  // once.
  slave_path_ = name;
  const int flags = ::fcntl(fd_.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK) != 0 ||
      ::fcntl(fd_.get(), F_SETFD, FD_CLOEXEC) != 0) {
    Fail("fcntl");
  }
  termios settings{};
  if (::tcgetattr(fd_.get(), &settings) != 0) {
    Fail("tcgetattr");
  }
  ::cfmakeraw(&settings);
  if (::tcsetattr(fd_.get(), TCSANOW, &settings) != 0) {
    Fail("tcsetattr");
  }
}

}  // namespace modemsim
