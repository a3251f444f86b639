// Devices that CreateFileA opens from somewhere other than the system's terminals and files.
//
// CreateFileA hands every path it resolved (after the COM port map) to the registered providers
// first, in the order they registered; the first one that claims the path opens it, or fails the
// open with a Win32 code. A path nobody claims goes the usual way: a terminal, another character
// device or a plain file. The programs register none, so for them that way is the only one; a
// provider is how a testing library puts devices of its own behind the Win32 calls.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "serial/device.h"

namespace win32::serial {

struct ProvidedDevice {
  std::unique_ptr<Device> device;  // null: the open failed with `error`
  DCB initial{};                   // the DCB the port starts with
  DWORD error = 0;
};

class DeviceProvider {
 public:
  DeviceProvider() = default;
  DeviceProvider(const DeviceProvider&) = delete;
  DeviceProvider& operator=(const DeviceProvider&) = delete;
  virtual ~DeviceProvider() = default;

  // Nothing when `path` is not this provider's; otherwise the device opened, or why not. Called
  // from the thread of the CreateFileA, with no lock of the layer held.
  virtual std::optional<ProvidedDevice> open(const std::string& path) = 0;
};

// Adds `provider` for the rest of the process, which it must outlive (providers are never taken
// away again, so an open can never meet one that is going). Any thread.
void register_device_provider(DeviceProvider& provider);

// What the first provider to claim `path` makes of it; nothing when none claims it.
std::optional<ProvidedDevice> open_provided(const std::string& path);

}  // namespace win32::serial
