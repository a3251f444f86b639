// The virtual modem's command interpreter fed arbitrary client bytes in arbitrary chunks, at
// speeds it accepts and speeds it does not, with resets between. Properties every input keeps:
// the S registers the client can set stay within a byte, a dropped line (speed 0) hears
// nothing, and a device that has hung up says nothing more until it is reset.
#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "Device.h"
#include "Interpreter.h"
#include "ProfileTable.h"

#include <array>
#include <vector>

namespace fuzz {

namespace {

constexpr std::array<int, 10> speeds = {300,   1200,  2400,  4800,   9600,
                                        19200, 38400, 57600, 115200, 110};

bool ends_in_hangup(const std::vector<modemsim::Emission>& out) {
  for (const auto& e : out) {
    if (e.hangup) {
      return true;
    }
  }
  return false;
}

}  // namespace

void modem_interpreter(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const auto profiles = modemsim::AllProfiles();
  if (profiles.empty()) {
    return;
  }
  const modemsim::Profile& profile =
      profiles[in.below(static_cast<std::uint32_t>(profiles.size()))];
  modemsim::Interpreter interpreter(profile);
  modemsim::Device device(profile);
  bool interpreter_hung_up = false;
  while (!in.empty()) {
    switch (in.below(4)) {
      case 0: {
        const std::string chunk = in.bytes(512);
        const auto out = interpreter.Hear(chunk);
        if (interpreter_hung_up) {
          FUZZ_CHECK(out.empty());
        }
        interpreter_hung_up = interpreter_hung_up || ends_in_hangup(out);
        device.Hear(chunk, speeds[in.below(speeds.size())]);
        break;
      }
      case 1:
        interpreter.Reset();
        device.Reset();
        interpreter_hung_up = false;
        break;
      case 2:
        device.Beacon(speeds[in.below(speeds.size())]);
        break;
      default:
        FUZZ_CHECK(device.Hear(in.bytes(64), 0).empty());
        break;
    }
    for (const int s : {3, 4, 5}) {
      FUZZ_CHECK(interpreter.Register(s) >= 0 && interpreter.Register(s) <= 255);
    }
  }
}

}  // namespace fuzz
