#pragma once
// The device end of a new pseudo-terminal. The client opens the slave path; the simulator reads
// and writes the master. The terminal starts in raw mode, like a serial port its last user left
// raw, so a client that forgets to set raw mode does not make the kernel echo the device's
// replies back into the device.

#include "UniqueFd.h"

#include <string>

namespace modemsim {

class PtyMaster {
 public:
  PtyMaster();  // throws std::runtime_error

  int fd() const { return fd_.get(); }
  const std::string& slave_path() const { return slave_path_; }
  bool open() const { return static_cast<bool>(fd_); }

  // The device vanishes: the client's end hangs up and the slave node disappears.
  void Close() { fd_.Reset(); }

 private:
  UniqueFd fd_;
  std::string slave_path_;
};

}  // namespace modemsim
