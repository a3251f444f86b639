// The machine's tty devices, read through libudev: the kernel's view (sysfs) with what udev's
// rules added (serial numbers, vendor and model names, the /dev/serial links). Under umockdev's
// preload library the same calls read its faked tree, which is how the tests give this code
// devices. Nothing here opens a device node.
#include <libudev.h>

#include <charconv>
#include <memory>
#include <sstream>
#include <string_view>

#include "portmap/serial_ports.h"

namespace win32::portmap {
namespace {

struct UdevFree {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
using Udev = std::unique_ptr<udev, UdevFree>;
using Enumerate = std::unique_ptr<udev_enumerate, UdevFree>;
using Device = std::unique_ptr<udev_device, UdevFree>;

std::string text(const char* value) {
  return value != nullptr ? value : "";
}

std::string property(udev_device* device, const char* name) {
  return text(udev_device_get_property_value(device, name));
}

// ID_VENDOR and ID_MODEL write spaces as underscores; the hardware database's names are the
// ones people know, where udev has them.
std::string display_name(udev_device* device, const char* from_database, const char* plain) {
  std::string name = property(device, from_database);
  if (!name.empty())
    return name;
  name = property(device, plain);
  for (char& c : name) {
    if (c == '_')
      c = ' ';
  }
  return name;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string word; in >> word;)
    out.push_back(word);
  return out;
}

TtyDevice tty_of(udev_device* device) {
  TtyDevice tty;
  tty.name = text(udev_device_get_sysname(device));
  tty.node = text(udev_device_get_devnode(device));
  tty.devpath = text(udev_device_get_devpath(device));
  // The parent is owned by the device; it is not freed here.
  tty.has_parent = udev_device_get_parent(device) != nullptr;
  if (const char* type = udev_device_get_sysattr_value(device, "type")) {
    int value = 0;
    const std::string_view digits = type;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc())
      tty.uart_type = value;
  }
  tty.serial = property(device, "ID_SERIAL");
  tty.serial_short = property(device, "ID_SERIAL_SHORT");
  tty.interface = property(device, "ID_USB_INTERFACE_NUM");
  // DEVLINKS is the property udev's rules set; libudev's own link list is read from udev's
  // database, which umockdev does not fake.
  tty.links = words(property(device, "DEVLINKS"));
  tty.vendor = display_name(device, "ID_VENDOR_FROM_DATABASE", "ID_VENDOR");
  tty.model = display_name(device, "ID_MODEL_FROM_DATABASE", "ID_MODEL");
  return tty;
}

}  // namespace

std::vector<TtyDevice> udev_tty_devices() {
  std::vector<TtyDevice> ttys;
  Udev context(udev_new());
  if (!context)
    return ttys;
  Enumerate scan(udev_enumerate_new(context.get()));
  // By name first, which libudev checks before it reads a device: most of a machine's ttys are
  // its virtual consoles (tty0 ... tty63), and reading each costs more than all the rest of a
  // resolution. Serial drivers name their ports tty<letters><n> (ttyS, ttyUSB, ttyACM, ttyAMA
  // ...), Bluetooth rfcomm<n>; the parent device is still what decides.
  if (!scan || udev_enumerate_add_match_subsystem(scan.get(), "tty") < 0 ||
      udev_enumerate_add_match_sysname(scan.get(), "tty[!0-9]*") < 0 ||
      udev_enumerate_add_match_sysname(scan.get(), "rfcomm*") < 0 ||
      udev_enumerate_scan_devices(scan.get()) < 0) {
    return ttys;
  }
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan.get())) {
    Device device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
    if (device)
      ttys.push_back(tty_of(device.get()));
  }
  return ttys;
}

Consoles udev_console_devices() {
  Udev context(udev_new());
  if (!context)
    return {};
  Device console(udev_device_new_from_subsystem_sysname(context.get(), "tty", "console"));
  if (!console)
    return {};
  return words(text(udev_device_get_sysattr_value(console.get(), "active")));
}

}  // namespace win32::portmap
