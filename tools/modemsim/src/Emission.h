#pragma once
// One piece of what a device sends, as the interpreter produces it and the pacer puts it on the
// line.

#include <chrono>
#include <string>

namespace modemsim {

struct Emission {
  std::string bytes;
  // The line stays idle this long before the first byte: counted from the moment the emission is
  // queued, or from the end of the bytes queued before it, whichever is later.
  std::chrono::milliseconds gap{0};
  // Once everything before it is out, the device closes its end (bytes are then empty).
  bool hangup = false;

  friend bool operator==(const Emission&, const Emission&) = default;
};

}  // namespace modemsim
