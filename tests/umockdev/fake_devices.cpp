/*
 * Turns short calls into umockdev device records and hands them to one testbed. The public adders
 * compose text of P, N, E and A lines, and the private add() passes it on and returns the path
 * from the P line, which unplug() later takes back. The testbed handle and its root folder live as
 * long as the object, so nodes must not be used after it is gone. The free functions at the end
 * work on a node's pseudo-terminal: restrict_to_group() has to run before in_unprivileged_child(),
 * whose forked child then finds the node closed to it.
 */
#include "umockdev/fake_devices.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace quorvant::test {
namespace {

constexpr const char* kUsbHost = "/devices/pci0000:00/0000:00:14.0/usb1";

// Takes over a string that GLib allocated: it is copied, then freed here. Null becomes an empty
// string, and g_free() accepts null.
std::string taken(gchar* text) {
  std::string value = text != nullptr ? text : "";
  g_free(text);
  return value;
}

}  // namespace

// umockdev-wrapper is LD_PRELOAD set to the preload library; umockdev_in_mock_environment()
// does not say so before a testbed has been used.
bool FakeDevices::available() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr &&
         std::string_view(preload).find("libumockdev-preload") != std::string_view::npos;
}

FakeDevices::FakeDevices() {
  // Checked before the testbed is made, because a destructor does not run for an object whose
  // constructor threw.
  if (!available())
    throw std::runtime_error("not running under umockdev-wrapper");
  bed_ = umockdev_testbed_new();
  root_ = taken(umockdev_testbed_get_root_dir(bed_));
}

FakeDevices::~FakeDevices() {
  g_object_unref(bed_);
}

std::string FakeDevices::add(const std::string& description) {
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(bed_, description.c_str(), &error)) {
    // The text is copied first, since clearing the error frees it.
    const std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("umockdev: " + message);
  }
  // Every description must start with "P: " and its path end at the first newline. For "P:
  // /devices/virtual/tty/tty1\n..." the newline is at 28, so 25 characters from position 3 are
  // returned.
  return description.substr(3, description.find('\n') - 3);
}

std::string FakeDevices::plug(const UsbTty& tty) {
  const std::string usb = std::string(kUsbHost) + "/" + tty.usb_port;
  const bool acm = tty.name.starts_with("ttyACM");
  const std::string index = tty.name.substr(6);  // ttyACM0, ttyUSB0 -> 0
  const std::string serial_id =
      tty.vendor + "_" + tty.model + (tty.serial.empty() ? "" : "_" + tty.serial);
  // Dropping two characters removes the bus, so the bus number must be a single digit: "1-3" on an
  // adapter gives "...usb-0:3:1.0-port0".
  std::string links = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:" + tty.usb_port.substr(2) +
                      ":1.0" + (acm ? "" : "-port0");
  // Only a device with a serial number gets a by-id link. DEVLINKS is a list separated by spaces.
  if (!tty.serial.empty())
    links = "/dev/serial/by-id/usb-" + serial_id + "-if00" + (acm ? "" : "-port0") + " " + links;
  // The USB device goes in before the tty whose path lies beneath it.
  add("P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + tty.vendor_id +
      "\nA: idProduct=" + tty.model_id + "\n");
  std::string description = "P: " + usb + "/" + tty.usb_port + ":1.0/tty/" + tty.name +
                            "\nN: " + tty.name + "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + tty.name +
                            "\nE: ID_BUS=usb\nE: ID_SERIAL=" + serial_id +
                            "\nE: ID_VENDOR=" + tty.vendor + "\nE: ID_MODEL=" + tty.model +
                            "\nE: ID_USB_INTERFACE_NUM=00\nE: DEVLINKS=" + links +
                            "\nA: dev=" + (acm ? "166:" : "188:") + index + "\n";
  if (!tty.serial.empty())
    description += "E: ID_SERIAL_SHORT=" + tty.serial + "\n";
  add(description);
  return usb;
}

std::string FakeDevices::add_uart(int index, int type) {
  const std::string name = "ttyS" + std::to_string(index);
  if (!has_platform_parent_)
    add("P: /devices/platform/serial8250\nE: SUBSYSTEM=platform\n");
  // Set only after add() has returned, so a throw leaves the parent to be added by the next call.
  has_platform_parent_ = true;
  // Minor numbers of ttyS ports start at 64, so ttyS1 is 4:65.
  return add("P: /devices/platform/serial8250/tty/" + name + "\nN: " + name +
             "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + name + "\nA: type=" + std::to_string(type) +
             "\nA: dev=4:" + std::to_string(64 + index) + "\n");
}

std::string FakeDevices::add_virtual(const std::string& name, int minor) {
  return add("P: /devices/virtual/tty/" + name + "\nN: " + name +
             "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + name + "\nA: dev=4:" + std::to_string(minor) +
             "\n");
}

void FakeDevices::set_console(const std::string& active) {
  add("P: /devices/virtual/tty/console\nE: SUBSYSTEM=tty\nA: active=" + active + "\n");
}

void FakeDevices::unplug(const std::string& syspath) {
  umockdev_testbed_remove_device(bed_, ("/sys" + syspath).c_str());
}

int FakeDevices::far_end(const std::string& node) {
  return umockdev_testbed_get_dev_fd(bed_, node.c_str());
}

// The node under the root is a symbolic link to its pseudo-terminal. If it cannot be read, the
// result is an empty string, not an exception.
std::string FakeDevices::pty_of(const std::string& node) const {
  std::error_code error;
  return std::filesystem::read_symlink(root_ + node, error).string();
}

void FakeDevices::open_to_everyone() {
  ::chmod(root_.c_str(), 0755);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root_ + "/ioctl", error))
    ::chmod(entry.path().c_str(), 0777);
}

}  // namespace quorvant::test

namespace quorvant::test {

std::string restrict_to_group(FakeDevices& devices, const std::string& node) {
  const std::string pty = devices.pty_of(node);
  if (::geteuid() == 0) {
    const struct group* dialout = ::getgrnam("dialout");
    const gid_t gid = dialout != nullptr ? dialout->gr_gid : 20;
    if (::chown(pty.c_str(), 0, gid) != 0 || ::chmod(pty.c_str(), 0660) != 0)
      throw std::runtime_error("cannot restrict " + pty);
    devices.open_to_everyone();
  } else if (::chmod(pty.c_str(), 0) != 0) {
    throw std::runtime_error("cannot restrict " + pty);
  }
  struct stat st {};
  ::stat(pty.c_str(), &st);
  const struct group* owner = ::getgrgid(st.st_gid);
  // A group id without a name comes back as digits, for example "20".
  return owner != nullptr ? owner->gr_name : std::to_string(st.st_gid);
}

ChildResult in_unprivileged_child(const std::function<int(std::ostream& out)>& check) {
  ChildResult result;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0)
    return result;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return result;
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    // Groups are dropped before the user id, because after setuid() the process may no longer
    // change them. Inherited supplementary groups could otherwise still open the node.
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(126);
    }
    std::ostringstream out;
    const int status = check(out);
    const std::string text = out.str();
    const ssize_t written = ::write(pipe_fds[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? status : 125);
  }
  ::close(pipe_fds[1]);
  char buffer[4096];
  ssize_t n;
  // Reading to the end before waitpid() keeps a child with more output than the pipe holds from
  // blocking forever. The end comes only because the parent has closed its own write end.
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    result.output.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  // A child killed by a signal leaves the status at -1.
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  return result;
}

}  // namespace quorvant::test
