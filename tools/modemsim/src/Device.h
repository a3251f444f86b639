#pragma once
// One simulated device as its client sees it through the line: the interpreter, the line speeds
// the profile accepts (a wrong speed gives silence or the garbage of a mismatched wire) and the
// text some devices send unasked. Knows nothing of terminals or clocks. Not thread-safe.

#include "Emission.h"
#include "Interpreter.h"
#include "Profile.h"

#include <string_view>
#include <vector>

namespace modemsim {

class Device {
 public:
  explicit Device(const Profile& profile);

  const Profile& profile() const { return profile_; }

  // Bytes the client sent with its line at `baud`; returns what comes back, as the client reads
  // it at that speed. A speed of 0 means the client dropped the line: nothing is heard.
  std::vector<Emission> Hear(std::string_view bytes, int baud);

  // The unasked text due now (the profile says how often), as the client reads it at `baud`.
  std::vector<Emission> Beacon(int baud);

  // A new client: the device is as after power-on and its unasked text starts over.
  void Reset();

  bool Accepts(int baud) const;

 private:
  std::vector<Emission> ToClient(std::vector<Emission> emissions, int baud) const;

  const Profile& profile_;
  Interpreter interpreter_;
  int beacons_ = 0;
};

}  // namespace modemsim
