// Which other processes have a device open, as far as /proc lets this user see: a getty,
// ModemManager or a terminal program that takes no lock holds a port as surely as one that does.
//
// A process that has a pseudo-terminal's master open as well as its slave is that device's far
// end, not a user of the line: a software modem (iaxmodem) keeps its own slave open so that its
// master never reads a hang-up, and it must still be probed. This process never counts: what it
// holds itself, its exclusive open already keeps apart.
//
// Any thread. Costs one look at each process's descriptors.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace win32::exclusive {

struct DeviceHolder {
  pid_t pid = 0;
  std::string program;  // /proc/<pid>/comm; empty when it cannot be read
};

struct DeviceHolders {
  std::vector<DeviceHolder> holders;  // by process id
  // Processes whose descriptors this user may not look at (other users', unless root): one of
  // them may hold the device unseen.
  int unseen = 0;
};

// The holders of the character device `device` (a path, followed through links). No holders
// when it is not a character device.
DeviceHolders device_holders(const std::string& device);

}  // namespace win32::exclusive
