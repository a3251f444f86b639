// How the layer says why a port cannot be had (win32ext::ComNameState): the sentences for each
// reason, the look that finds one without opening the device, and the record of why each COM
// name's last open failed, which CreateFileA keeps and com_open_failure reads.
#pragma once

#include <win32ext/port_map.h>

#include <optional>
#include <string>
#include <string_view>

#include "exclusive/device_holders.h"
#include "exclusive/uucp_lock.h"

namespace win32::portmap {

using exclusive::DeviceHolder;
using exclusive::LockHolder;

win32ext::ComNameState busy_by_lock(const std::string& device, const LockHolder& lock);
win32ext::ComNameState busy_by_process(const std::string& device, const DeviceHolder& holder);
// Held, and nothing says by whom: `how` says how it shows ("it holds the port's advisory lock").
win32ext::ComNameState busy_unseen(const std::string& device, const std::string& how);
// A failed open(2) of `device`: absent (ENOENT, ENODEV, ENXIO), no-permission (EACCES, EPERM),
// busy (EBUSY: exclusive mode set by another), or nullopt for errors that say none of these.
std::optional<win32ext::ComNameState> state_from_errno(const std::string& device, int error);

// A name that opens nothing (no link, no device with its number, or one not plugged in).
win32ext::ComNameState nothing_behind(std::string_view name, const win32ext::ComTarget& target);

// A name whose device cannot be looked at (stat failed with `error`): a link to nothing says so.
win32ext::ComNameState unreachable(std::string_view name, const win32ext::ComTarget& target,
                                   int error);

// What holds `device` against us now (a lock file, then a process), without opening it.
std::optional<win32ext::ComNameState> find_holder(const std::string& device);

// CreateFileA's record, by port number: set when an open of COMn fails, cleared when one opens.
void record_open_failure(unsigned long number, win32ext::ComNameState state);
void forget_open_failure(unsigned long number);

}  // namespace win32::portmap
