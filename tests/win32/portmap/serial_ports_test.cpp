// Which tty devices are serial ports, what each is remembered by, and the rule that gives them
// COM numbers: tables over plain facts, no device tree.
#include "portmap/serial_ports.h"

#include <gtest/gtest.h>

#include "portmap/com_numbers.h"

namespace {

using win32::portmap::ComMap;
using win32::portmap::NewNumber;
using win32::portmap::TtyDevice;
using win32ext::SerialPortInfo;

// Builds the facts of a USB tty. The by-path link is there in each case, the by-id link only with
// a serial number: "123" gives /dev/serial/by-id/usb-Acme_Modem_123-if00.
TtyDevice usb(const std::string& name, const std::string& serial_short) {
  TtyDevice tty;
  tty.name = name;
  tty.node = "/dev/" + name;
  tty.devpath = "/devices/pci0000:00/usb1/1-1/1-1:1.0/tty/" + name;
  tty.has_parent = true;
  tty.serial = "Acme_Modem" + (serial_short.empty() ? "" : "_" + serial_short);
  tty.serial_short = serial_short;
  tty.interface = "00";
  tty.links = {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0"};
  if (!serial_short.empty())
    tty.links.push_back("/dev/serial/by-id/usb-" + tty.serial + "-if00");
  return tty;
}

// Has neither serial number nor links, so only its sysfs path can identify it. A type of 0 means
// that no UART answers at the address.
TtyDevice uart(int index, int type) {
  TtyDevice tty;
  tty.name = "ttyS" + std::to_string(index);
  tty.node = "/dev/" + tty.name;
  tty.devpath = "/devices/platform/serial8250/tty/" + tty.name;
  tty.has_parent = true;
  tty.uart_type = type;
  return tty;
}

struct FilterRow {
  const char* name;
  TtyDevice tty;
  bool is_port;
};

class Filter : public ::testing::TestWithParam<FilterRow> {};

TEST_P(Filter, OnlyDevicesWithHardwareBehindThemAndNotTheConsole) {
  // ttyS1 is a console here, and its row has the same UART type as the accepted ttyS0, so being a
  // console is the only ground for refusing it.
  const win32::portmap::Consoles consoles{"tty0", "ttyS1"};
  EXPECT_EQ(win32::portmap::serial_port_of(GetParam().tty, consoles).has_value(),
            GetParam().is_port);
}

// This helper and the next each take one fact away from a device that would otherwise pass, so a
// refusal can have no other cause.
TtyDevice without_parent(TtyDevice tty) {
  tty.has_parent = false;
  return tty;
}
TtyDevice without_node(TtyDevice tty) {
  tty.node.clear();
  return tty;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Filter,
    ::testing::Values(FilterRow{"UsbModem", usb("ttyACM0", "123"), true},
                      FilterRow{"UsbWithoutSerialNumber", usb("ttyUSB0", ""), true},
                      FilterRow{"UartPresent", uart(0, 4), true},
                      FilterRow{"NoUartAtTheAddress", uart(2, 0), false},
                      FilterRow{"TheConsole", uart(1, 4), false},
                      FilterRow{"VirtualTerminal", without_parent(uart(3, 4)), false},
                      FilterRow{"NoNode", without_node(usb("ttyACM1", "9")), false}),
    [](const auto& row) { return std::string(row.param.name); });

struct IdentityRow {
  const char* name;
  TtyDevice tty;
  const char* identity;
};

class Identity : public ::testing::TestWithParam<IdentityRow> {};

TEST_P(Identity, SerialNumberElsePlaceElseSysfsPath) {
  // No consoles are given, so none of the rows can be filtered out for being one.
  const auto port = win32::portmap::serial_port_of(GetParam().tty, {});
  ASSERT_TRUE(port);
  EXPECT_EQ(port->identity, GetParam().identity);
}

// Leaves the serial number in place, so the identity has to be put together from it and the
// interface: serial:Acme_Modem_123-if00.
TtyDevice without_links(TtyDevice tty) {
  tty.links.clear();
  return tty;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Identity,
    ::testing::Values(IdentityRow{"SerialNumberByItsById", usb("ttyACM0", "123"),
                                  "by-id:usb-Acme_Modem_123-if00"},
                      IdentityRow{"SerialNumberWithoutLinks", without_links(usb("ttyACM0", "123")),
                                  "serial:Acme_Modem_123-if00"},
                      IdentityRow{"NoSerialNumberByPath", usb("ttyUSB0", ""),
                                  "by-path:pci-0000:00:14.0-usb-0:1:1.0"},
                      IdentityRow{"BuiltInBySysfsPath", uart(0, 4),
                                  "devpath:/devices/platform/serial8250/tty/ttyS0"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SerialPorts, BuiltInPortsFirstThenByNameWithNumbersAsNumbers) {
  // Given out of order on purpose. Compared as plain text, ttyUSB10 would come before ttyUSB2, and
  // ttyACM0 before the ttyS ports.
  std::vector<TtyDevice> ttys{usb("ttyUSB10", "a"), usb("ttyUSB2", "b"), usb("ttyACM0", "c"),
                              uart(1, 4), uart(0, 4)};
  std::vector<std::string> order;
  for (const auto& port : win32::portmap::serial_ports_of(ttys, {}))
    order.push_back(port.device);
  EXPECT_EQ(order, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyACM0",
                                             "/dev/ttyUSB2", "/dev/ttyUSB10"}));
}

// The default device is one that no link in the rows names, so such a port is always in need of a
// number unless its identity already has one.
SerialPortInfo port(const std::string& identity, const std::string& device = "/dev/x") {
  SerialPortInfo p;
  p.identity = identity;
  p.device = device;
  return p;
}

struct NumberRow {
  const char* name;
  // The first inner brace holds the links by number, the second the identities that already have a
  // number.
  ComMap map;
  std::vector<SerialPortInfo> ports;
  // Only the additions: a device that keeps its number or gets none does not appear.
  std::vector<NewNumber> expected;
};

class Numbers : public ::testing::TestWithParam<NumberRow> {};

TEST_P(Numbers, LowestFreeNumberOnceForEachNewDevice) {
  EXPECT_EQ(win32::portmap::new_numbers(GetParam().map, GetParam().ports), GetParam().expected);
}

// The by-id name is stored without its folder, while a link holds the full path: "usb-X" has to
// match /dev/serial/by-id/usb-X.
SerialPortInfo with_by_id(SerialPortInfo p, const std::string& by_id) {
  p.by_id = by_id;
  return p;
}

// With links on 1 and 3 and an assignment on 2, the new devices get 4 and 5; with only 2 taken
// they get 1 and 3. A taken number stays taken even if its device is not among the ports. The
// Bluetooth port is passed over without using up a number, so the device after it still gets 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, Numbers,
    ::testing::Values(
        NumberRow{"EmptyMapInOrder", {}, {port("a"), port("b")}, {{1, "a"}, {2, "b"}}},
        NumberRow{"LinksAndAssignmentsAreSkipped",
                  {{{1, "/dev/ttyS0"}, {3, "/nowhere"}}, {{2, "old"}}},
                  {port("a"), port("b")},
                  {{4, "a"}, {5, "b"}}},
        NumberRow{
            "AGapIsFilledFirst", {{}, {{2, "old"}}}, {port("a"), port("b")}, {{1, "a"}, {3, "b"}}},
        NumberRow{
            "KnownDeviceKeepsItsNumber", {{}, {{5, "a"}}}, {port("a"), port("b")}, {{1, "b"}}},
        NumberRow{"DeviceALinkNamesByNodeGetsNone",
                  {{{1, "/dev/ttyACM0"}}, {}},
                  {port("a", "/dev/ttyACM0"), port("b")},
                  {{2, "b"}}},
        NumberRow{"DeviceALinkNamesByIdGetsNone",
                  {{{4, "/dev/serial/by-id/usb-X"}}, {}},
                  {with_by_id(port("a", "/dev/ttyUSB0"), "usb-X")},
                  {}},
        NumberRow{"BluetoothGetsNone",
                  {},
                  {port("bt", "/dev/rfcomm0"), port("a", "/dev/ttyUSB0")},
                  {{1, "a"}}},
        NumberRow{"NothingNew", {{}, {{1, "a"}}}, {port("a")}, {}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Numbers, NoneBeyondTheLast) {
  ComMap map;
  // Stops one short, so that exactly the last number stays free.
  for (unsigned long n = 1; n < win32::portmap::kLastComNumber; ++n)
    map.links[n] = "/nowhere";
  // Two devices compete for one number: the first in order gets it, and the second is left out of
  // the result.
  EXPECT_EQ(win32::portmap::new_numbers(map, {port("a"), port("b")}),
            (std::vector<NewNumber>{{win32::portmap::kLastComNumber, "a"}}));
}

}  // namespace
