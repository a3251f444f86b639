// A faked device tree (umockdev) for one test: a private sysfs and /dev that libudev, stat() and
// open() see in place of the machine's, for a program run under umockdev-wrapper (the tests
// linked with quorvant_add_gtest(... UMOCKDEV) are, and so is every program they start). Its tty
// nodes are pseudo-terminals whose far end the test holds.
//
// While no FakeDevices object exists, the preload library passes everything through to the real
// tree: every test of such a program makes one first, even when it adds no device.
#pragma once

#include <functional>
#include <ostream>
#include <string>

struct _UMockdevTestbed;

namespace quorvant::test {

// A USB serial device: a modem (cdc_acm, ttyACMn) or a USB-serial adapter (ttyUSBn).
struct UsbTty {
  std::string name;      // ttyACM0
  std::string usb_port;  // where it is plugged: "1-2" (bus 1, port 2)
  std::string serial;    // its own serial number; empty for a device without one
  std::string vendor;    // "Acme" (udev's ID_VENDOR)
  std::string model;     // "Modem_56k"
  std::string vendor_id = "1234";
  std::string model_id = "5678";
};

// The two devices the numbering tests plug: a USB modem (ACM) and a USB-serial adapter, each
// with a serial number of its own, in two USB ports.
inline const UsbTty kModem{"ttyACM0", "1-2", "M0001", "Acme", "Modem_56k"};
inline const UsbTty kAdapter{"ttyUSB0", "1-3", "A0001", "FTDI", "FT232R_USB_UART"};

class FakeDevices {
 public:
  // Whether the program runs under umockdev's preload library, so that a faked tree can work.
  static bool available();

  // Throws std::runtime_error when not available().
  FakeDevices();
  ~FakeDevices();
  FakeDevices(const FakeDevices&) = delete;
  FakeDevices& operator=(const FakeDevices&) = delete;

  // Plugs a USB device with one tty; returns the USB device's sysfs path, for unplug().
  std::string plug(const UsbTty& tty);
  // A legacy built-in port; `type` is its UART type (0: no UART answered at its address).
  std::string add_uart(int index, int type);
  // A tty without a parent device (a virtual console tty<n>, ttyprintk), device number 4:minor.
  std::string add_virtual(const std::string& name, int minor);
  // The devices the console writes to, as /sys/class/tty/console/active lists them.
  void set_console(const std::string& active);
  // Removes a device, its children and their nodes.
  void unplug(const std::string& syspath);

  // The far end of a faked tty node ("/dev/ttyACM0"), owned by the testbed; -1 if none.
  int far_end(const std::string& node);
  // The real path of a faked tty node's pseudo-terminal (for chmod, chown).
  std::string pty_of(const std::string& node) const;
  // Lets a process running under another user id use the testbed (its folder, the socket its
  // device nodes are served through), as a test that drops privileges needs.
  void open_to_everyone();
  std::string root() const { return root_; }

 private:
  std::string add(const std::string& description);
  _UMockdevTestbed* bed_ = nullptr;
  bool has_platform_parent_ = false;
  std::string root_;
};

}  // namespace quorvant::test

namespace quorvant::test {

// Makes a faked tty node one that only root and members of its group may open, as serial
// devices are (root:dialout, 0660 on Debian); returns the name of that group. When the tests run
// as root, the group is dialout and in_unprivileged_child() runs the check as nobody; otherwise
// the node is the user's own pseudo-terminal and gets mode 0, which denies its owner too.
std::string restrict_to_group(FakeDevices& devices, const std::string& node);

// Runs `check` in a child process that may not open what restrict_to_group() restricted (as
// root: the child drops to nobody; otherwise as the user), and returns its exit status and what
// it wrote to `out`. -1 when the child could not be started or did not end normally.
struct ChildResult {
  int status = -1;
  std::string output;
};
ChildResult in_unprivileged_child(const std::function<int(std::ostream& out)>& check);

}  // namespace quorvant::test
