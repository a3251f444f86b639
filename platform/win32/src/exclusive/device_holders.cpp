/*
 * Walks the open descriptors of the other processes and compares device numbers, not paths, so a
 * device opened under another name or link still matches. device_holders() resolves the path once,
 * then judges a process after looking through its descriptors; pty_index() supplies the number
 * that ties a pseudo-terminal's master to its slave.
 */
#include "exclusive/device_holders.h"

#include <sys/sysmacros.h>

#include <cerrno>
#include <optional>

#include "posix/processes.h"

namespace win32::exclusive {
namespace {

// Linux's device list: majors 136 to 143 are the Unix98 pseudo-terminal slaves, numbered on
// across the majors by 256 minors each.
constexpr unsigned kPtySlaveFirst = 136;
constexpr unsigned kPtySlaveLast = 143;

std::optional<unsigned> pty_index(dev_t device) {
  const unsigned major_number = major(device);
  if (major_number < kPtySlaveFirst || major_number > kPtySlaveLast)
    return std::nullopt;
  // Major 137 with minor 5 gives (137 - 136) * 256 + 5 = 261, the slave /dev/pts/261.
  return (major_number - kPtySlaveFirst) * 256 + minor(device);
}

}  // namespace

DeviceHolders device_holders(const std::string& device) {
  DeviceHolders found;
  auto node = sys::path_device(device);
  if (!node || !node.value())
    return found;
  const dev_t wanted = *node.value();
  const std::optional<unsigned> index = pty_index(wanted);
  auto pids = sys::process_ids();
  if (!pids)
    return found;
  const auto self = static_cast<pid_t>(sys::current_process_id());
  for (const pid_t pid : pids.value()) {
    if (pid == self)
      continue;
    auto fds = sys::process_descriptors(pid);
    if (!fds) {
      // EACCES: another user's process. ENOENT: it ended while we looked.
      if (fds.error() == EACCES || fds.error() == EPERM)
        ++found.unseen;
      continue;
    }
    // Both flags are gathered over the whole list before the verdict, since the master may turn up
    // after the slave.
    bool holds_slave = false;
    bool holds_master = false;
    for (const int fd : fds.value()) {
      auto opened = sys::descriptor_device(pid, fd);
      if (!opened || !opened.value())
        continue;
      if (*opened.value() == wanted) {
        holds_slave = true;
      } else if (index && !holds_master) {
        auto served = sys::descriptor_pty_index(pid, fd);
        // A failed query leaves this false, so a process with the slave open then counts as a
        // holder.
        holds_master = served && served.value() == index;
      }
    }
    if (holds_slave && !holds_master) {
      auto program = sys::process_name(pid);
      found.holders.push_back({pid, program ? program.value() : std::string()});
    }
  }
  return found;
}

}  // namespace win32::exclusive
