// The comports command: lists the COM port map and the machine's serial devices, and sets or
// clears a port's link. Written as a function of its arguments and output streams so that tests
// run it in-process as well as through the program.
//
// It never opens a device: existence is a stat() of the path, and whether a built-in UART is
// there comes from sysfs, so listing is safe on machines whose /dev/ttyS0 is the console.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace comports {

// Exit codes: 0 done, 1 the change could not be made, 2 bad usage (unknown command, bad name,
// missing or extra arguments).
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

struct Roots {
  std::string dev = "/dev";  // where device nodes and /dev/serial/by-id are looked for
  std::string sys = "/sys";  // where sysfs tells which ttyS ports have a UART
};

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const Roots& roots = {});

}  // namespace comports
