// The comports command: lists the COM port map with the machine's serial devices, sets or clears
// a port's link, and forgets a number given to a device. Written as a function of its arguments
// and output streams so that tests run it in-process as well as through the program.
//
// It never opens a device: existence, permission and who holds it come from the COM port map's
// look at the node (stat, access, lock files, /proc), and the devices from udev, so listing is
// safe on machines whose /dev/ttyS0 is the console.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace comports {

// Exit codes: 0 done (list always, when it could list), 1 the change could not be made, 2 bad
// usage (unknown command, bad name, missing or extra arguments).
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace comports
