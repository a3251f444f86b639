// Which of the machine's tty devices are serial ports, and what each is remembered by. The facts
// come from udev (serial_devices_udev.cpp); the rules here are plain functions of them, so they
// can be tested as tables without a device tree.
#pragma once

#include <win32ext/port_map.h>

#include <optional>
#include <string>
#include <vector>

namespace win32::portmap {

// One device of the kernel's tty class, as the enumeration found it.
struct TtyDevice {
  std::string name;                // the kernel's name: ttyACM0, ttyS0, tty1, console
  std::string node;                // /dev/ttyACM0; empty when it has none
  std::string devpath;             // its sysfs path below /sys: /devices/pci0000:00/.../ttyACM0
  bool has_parent = false;         // a bus device is behind it (USB, PCI, platform, Bluetooth)
  std::optional<int> uart_type;    // the `type` attribute of legacy ports (0: no UART answered)
  std::string serial;              // ID_SERIAL
  std::string serial_short;        // ID_SERIAL_SHORT: the device's own serial number
  std::string interface;           // ID_USB_INTERFACE_NUM
  std::vector<std::string> links;  // DEVLINKS: /dev/serial/by-id/..., /dev/serial/by-path/...
  std::string vendor;              // ID_VENDOR_FROM_DATABASE, else ID_VENDOR
  std::string model;               // ID_MODEL_FROM_DATABASE, else ID_MODEL
};

// The devices the system console writes to (the names in /sys/class/tty/console/active).
using Consoles = std::vector<std::string>;

// The serial port a tty device is, or nullopt: a device with no parent (virtual terminals,
// pseudo-terminals, the console's own device), a legacy ttyS with no UART behind it (type 0), a
// device without a node, and any device the console writes to are not serial ports.
std::optional<win32ext::SerialPortInfo> serial_port_of(const TtyDevice& tty,
                                                       const Consoles& consoles);

// The serial ports among `ttys`, in the order numbers are given: built-in ports (ttyS) first, by
// number, then the others by kernel name, numbers compared as numbers (ttyUSB2 before ttyUSB10).
std::vector<win32ext::SerialPortInfo> serial_ports_of(const std::vector<TtyDevice>& ttys,
                                                      const Consoles& consoles);

// The machine's tty devices and its console devices, read through libudev (under umockdev, the
// faked tree). Opens no device. An enumeration that fails gives no devices.
std::vector<TtyDevice> udev_tty_devices();
Consoles udev_console_devices();

}  // namespace win32::portmap
