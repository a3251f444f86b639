// COM names without a link, on a faked device tree (umockdev): devices get numbers the way
// Windows gives them, keep them across plugs, never take a hand-set name, and a name with no
// device opens nothing.
#include <windows.h>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <win32ext/port_map.h>

#include <unistd.h>

#include <filesystem>

#include "support/win32_test.h"
#include "umockdev/fake_devices.h"

namespace {

namespace fs = std::filesystem;
using quorvant::test::FakeDevices;
using quorvant::test::kAdapter;
using quorvant::test::kModem;
using quorvant::test::UsbTty;

UsbTty moved(UsbTty tty, const std::string& name, const std::string& usb_port) {
  tty.name = name;
  tty.usb_port = usb_port;
  return tty;
}

// An empty map folder of the test's own, and an empty faked device tree.
class ComNames : public quorvant::test::Win32Test {
 protected:
  void SetUp() override {
    Win32Test::SetUp();
    char pattern[] = "/tmp/quorvant-com-names-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    ::setenv("QUORVANT_PORTS", folder_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(folder_, error);
    Win32Test::TearDown();
  }
  // What COMn opens: a device, or "" for nothing.
  std::string opens(unsigned long n) {
    const auto target = win32ext::resolve_com_name("COM" + std::to_string(n));
    return target ? target->device : "not a port name";
  }
  void link(const std::string& name, const std::string& target) {
    fs::create_symlink(target, fs::path(folder_) / name);
  }
  DWORD open_error(const char* name) {
    SetLastError(0);
    HANDLE port = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (port != INVALID_HANDLE_VALUE) {
      CloseHandle(port);
      return 0;
    }
    return GetLastError();
  }

  FakeDevices devices_;
  std::string folder_;
};

TEST_F(ComNames, ModemAndAdapterGetComOneAndTwo) {
  devices_.plug(kModem);
  devices_.plug(kAdapter);
  EXPECT_EQ(opens(1), "/dev/ttyACM0");
  EXPECT_EQ(opens(2), "/dev/ttyUSB0");
  EXPECT_EQ(opens(3), "");
  const auto target = win32ext::resolve_com_name("COM1");
  EXPECT_EQ(target->source, win32ext::ComSource::kAssigned);
  ASSERT_TRUE(target->port);
  EXPECT_EQ(target->port->by_id, "usb-Acme_Modem_56k_M0001-if00");
  EXPECT_EQ(target->port->vendor, "Acme");
  EXPECT_EQ(target->port->model, "Modem 56k");
  EXPECT_EQ(win32ext::com_assignments(),
            (std::map<unsigned long, std::string>{
                {1, "by-id:usb-Acme_Modem_56k_M0001-if00"},
                {2, "by-id:usb-FTDI_FT232R_USB_UART_A0001-if00-port0"}}));
}

TEST_F(ComNames, DevicesKeepTheirNumbersWhenPluggedAgainInTheOtherOrder) {
  const std::string modem = devices_.plug(kModem);
  const std::string adapter = devices_.plug(kAdapter);
  ASSERT_EQ(opens(1), "/dev/ttyACM0");
  devices_.unplug(modem);
  devices_.unplug(adapter);

  // The adapter comes back first, in another USB port and under another name.
  devices_.plug(moved(kAdapter, "ttyUSB1", "1-4"));
  EXPECT_EQ(opens(1), "");  // the modem's number waits for the modem
  EXPECT_EQ(opens(2), "/dev/ttyUSB1");
  devices_.plug(moved(kModem, "ttyACM1", "1-5"));
  EXPECT_EQ(opens(1), "/dev/ttyACM1");
  EXPECT_EQ(opens(2), "/dev/ttyUSB1");
  // A device never seen before takes the next free number.
  devices_.plug({"ttyUSB2", "1-6", "N0001", "Other", "Adapter"});
  EXPECT_EQ(opens(3), "/dev/ttyUSB2");
}

TEST_F(ComNames, ADeviceWithoutSerialNumberIsKnownByItsPort) {
  const UsbTty plain{"ttyUSB0", "1-3", "", "Cheap", "Adapter"};
  const std::string first = devices_.plug(plain);
  ASSERT_EQ(opens(1), "/dev/ttyUSB0");
  devices_.plug(kModem);
  ASSERT_EQ(opens(2), "/dev/ttyACM0");
  devices_.unplug(first);
  // Back in the same port under another name: the same device; in another port: a new one.
  const std::string again = devices_.plug(moved(plain, "ttyUSB3", "1-3"));
  EXPECT_EQ(opens(1), "/dev/ttyUSB3");
  devices_.unplug(again);
  devices_.plug(moved(plain, "ttyUSB4", "1-7"));
  EXPECT_EQ(opens(1), "");
  EXPECT_EQ(opens(3), "/dev/ttyUSB4");
}

TEST_F(ComNames, AHandSetLinkWinsAndIsNeverMoved) {
  link("COM1", "/dev/ttyUSB0");  // names the adapter
  link("COM2", "/nonexistent/quorvant-port");
  devices_.plug(kModem);
  devices_.plug(kAdapter);
  EXPECT_EQ(opens(1), "/dev/ttyUSB0");
  EXPECT_EQ(win32ext::resolve_com_name("COM1")->source, win32ext::ComSource::kLink);
  EXPECT_EQ(opens(2), "/nonexistent/quorvant-port");
  EXPECT_EQ(opens(3), "/dev/ttyACM0");  // the first number no link holds
  EXPECT_EQ(opens(4), "");              // the adapter is reached through COM1 only
  EXPECT_EQ(fs::read_symlink(fs::path(folder_) / "COM1"), "/dev/ttyUSB0");
  EXPECT_EQ(fs::read_symlink(fs::path(folder_) / "COM2"), "/nonexistent/quorvant-port");
}

TEST_F(ComNames, AnUnpluggedDevicesNameOpensNothing) {
  const std::string modem = devices_.plug(kModem);
  ASSERT_EQ(opens(1), "/dev/ttyACM0");
  devices_.unplug(modem);
  const auto target = win32ext::resolve_com_name("COM1");
  EXPECT_EQ(target->source, win32ext::ComSource::kAssigned);
  EXPECT_EQ(target->identity, "by-id:usb-Acme_Modem_56k_M0001-if00");
  EXPECT_EQ(target->device, "");
  EXPECT_EQ(open_error("COM1"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ComNames, BuiltInPortsOnlyWithAUartAndNeverTheConsole) {
  devices_.add_uart(0, 4);  // a 16550A, but the console writes to it
  devices_.add_uart(1, 0);  // nothing at that address
  devices_.add_uart(2, 4);
  devices_.add_virtual("tty0", 0);
  devices_.add_virtual("tty1", 1);
  devices_.add_virtual("ttyprintk", 63);  // its name is a serial port's, but it has no parent
  devices_.set_console("tty0 ttyS0");
  std::vector<std::string> ports;
  for (const auto& port : win32ext::serial_ports())
    ports.push_back(port.device);
  EXPECT_EQ(ports, std::vector<std::string>{"/dev/ttyS2"});
  EXPECT_EQ(opens(1), "/dev/ttyS2");
  EXPECT_EQ(opens(2), "");
  EXPECT_EQ(opens(3), "");  // never /dev/ttyS2 by its number, nor /dev/ttyS0
  EXPECT_EQ(open_error("COM2"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ComNames, AMachineWithoutSerialDevicesOpensNothing) {
  EXPECT_TRUE(win32ext::serial_ports().empty());
  for (const char* name : {"COM1", "COM8", "COM12"}) {
    EXPECT_EQ(open_error(name), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << name;
  }
  EXPECT_TRUE(win32ext::com_assignments().empty());
}

TEST_F(ComNames, NamesRunFromCom1ToCom256AsOnWindows) {
  for (const char* name : {"COM9", "COM10", "COM64", "COM256", "COM257", "COM1000"})
    link(name, "/dev/ttyACM9");
  for (const unsigned long n : {9ul, 10ul, 64ul, 256ul})
    EXPECT_EQ(opens(n), "/dev/ttyACM9") << n;
  // Beyond COM256 a name is no port name, whatever the folder holds under it.
  EXPECT_EQ(opens(257), "not a port name");
  EXPECT_EQ(opens(1000), "not a port name");
  EXPECT_EQ(open_error("COM257"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(open_error("\\\\.\\COM1000"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ComNames, ForgettingANumberFreesIt) {
  const std::string modem = devices_.plug(kModem);
  ASSERT_EQ(opens(1), "/dev/ttyACM0");
  devices_.unplug(modem);
  ASSERT_TRUE(win32ext::forget_com_assignment(1));
  EXPECT_FALSE(win32ext::forget_com_assignment(1));
  devices_.plug(kAdapter);
  EXPECT_EQ(opens(1), "/dev/ttyUSB0");
}

TEST_F(ComNames, ADeviceTheUserMayNotOpenIsDenied) {
  devices_.plug(kModem);
  ASSERT_EQ(opens(1), "/dev/ttyACM0");  // numbered while the map can still be written
  const std::string group = quorvant::test::restrict_to_group(devices_, "/dev/ttyACM0");
  fs::permissions(folder_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  const auto child = quorvant::test::in_unprivileged_child([this](std::ostream& out) {
    out << opens(1);
    const auto error = static_cast<int>(open_error("COM1"));
    // Why, as the person who ran it is told: the group that would let them in.
    if (const auto why = win32ext::com_open_failure("COM1"))
      out << " " << win32ext::com_state_word(why->state) << " " << why->group;
    return error;
  });
  EXPECT_EQ(child.output, "/dev/ttyACM0 no-permission " + group);
  EXPECT_EQ(child.status, ERROR_ACCESS_DENIED);
}

}  // namespace

namespace {

// A faked node is a pseudo-terminal that umockdev serves: its settings can be read and set, but
// isatty() says no and the exclusive-mode ioctl fails with ENOTTY. It is a terminal all the same,
// opened exclusively by the advisory lock alone.
TEST_F(ComNames, AFakedModemOpensAsAPortAndCarriesBytesBothWays) {
  devices_.plug(kModem);
  const int far_end = devices_.far_end("/dev/ttyACM0");
  ASSERT_GE(far_end, 0);
  HANDLE port =
      CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  EXPECT_TRUE(GetCommState(port, &dcb)) << GetLastError();
  // A second open is refused, as Windows refuses it: the advisory lock holds.
  EXPECT_EQ(open_error("COM1"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(port, "AT\r", 3, &done, nullptr));
  char got[3] = {};
  ASSERT_EQ(::read(far_end, got, sizeof got), 3);
  EXPECT_EQ(std::string(got, 3), "AT\r");
  ASSERT_EQ(::write(far_end, "OK\r\n", 4), 4);
  COMMTIMEOUTS timeouts{0, 0, 5000, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
  char reply[4] = {};
  ASSERT_TRUE(ReadFile(port, reply, sizeof reply, &done, nullptr));
  EXPECT_EQ(std::string(reply, done), "OK\r\n");
  EXPECT_TRUE(CloseHandle(port));
}

}  // namespace
