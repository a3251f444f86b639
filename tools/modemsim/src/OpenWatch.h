#pragma once
// Tells when a client opens or closes a device node, without polling: the kernel reports each
// open and each last close of an open file through inotify. While nobody has a pseudo-terminal's
// slave side open, its master reports a hang-up on every poll; the simulator leaves such a master
// out of its poll set and waits here instead, so an idle port costs no wake-ups at all.
// Linux-specific. Not thread-safe.

#include "UniqueFd.h"

#include <string>
#include <vector>

namespace modemsim {

class OpenWatch {
 public:
  OpenWatch();  // throws std::runtime_error

  int fd() const { return fd_.get(); }

  // Returns the watch number, or throws std::runtime_error.
  int Add(const std::string& path);
  void Remove(int watch);

  struct Event {
    int watch = -1;
    int opened = 0;     // opens seen
    int closed = 0;     // closes seen
    bool lost = false;  // the kernel's queue overflowed: counts are unknown, resynchronise
  };
  // What has happened since the last call, in order; empty when nothing has.
  std::vector<Event> Read();

 private:
  UniqueFd fd_;
};

}  // namespace modemsim
