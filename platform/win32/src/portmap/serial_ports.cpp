#include "portmap/serial_ports.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <tuple>

namespace win32::portmap {
namespace {

constexpr std::string_view kById = "/dev/serial/by-id/";
constexpr std::string_view kByPath = "/dev/serial/by-path/";

std::string link_name(const TtyDevice& tty, std::string_view folder) {
  for (const auto& link : tty.links) {
    if (link.starts_with(folder))
      return link.substr(folder.size());
  }
  return {};
}

// A device with its own serial number is the same device in any port; one without is told apart
// only by where it is plugged (its by-path name), and a built-in port by its place in sysfs.
std::string identity_of(const TtyDevice& tty, const win32ext::SerialPortInfo& port) {
  if (!tty.serial_short.empty()) {
    if (!port.by_id.empty())
      return "by-id:" + port.by_id;
    // Several ports of one adapter share its serial number; the interface tells them apart.
    return "serial:" + tty.serial + (tty.interface.empty() ? "" : "-if" + tty.interface);
  }
  if (!port.by_path.empty())
    return "by-path:" + port.by_path;
  return "devpath:" + tty.devpath;
}

// "ttyUSB10" -> ("ttyUSB", 10), so that numbers sort as numbers.
std::tuple<int, std::string, unsigned long, std::string> order_key(
    const win32ext::SerialPortInfo& port) {
  std::string_view name = port.device;
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  std::size_t digits = name.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
    --digits;
  const std::string prefix(name.substr(0, digits));
  unsigned long number = 0;
  for (const char c : name.substr(digits))
    number = number * 10 + static_cast<unsigned long>(c - '0');
  return {prefix == "ttyS" ? 0 : 1, prefix, number, port.device};
}

}  // namespace

std::optional<win32ext::SerialPortInfo> serial_port_of(const TtyDevice& tty,
                                                       const Consoles& consoles) {
  if (!tty.has_parent || tty.node.empty())
    return std::nullopt;
  if (tty.uart_type && *tty.uart_type == 0)
    return std::nullopt;
  if (std::find(consoles.begin(), consoles.end(), tty.name) != consoles.end())
    return std::nullopt;
  win32ext::SerialPortInfo port;
  port.device = tty.node;
  port.by_id = link_name(tty, kById);
  port.by_path = link_name(tty, kByPath);
  port.vendor = tty.vendor;
  port.model = tty.model;
  port.identity = identity_of(tty, port);
  return port;
}

std::vector<win32ext::SerialPortInfo> serial_ports_of(const std::vector<TtyDevice>& ttys,
                                                      const Consoles& consoles) {
  std::vector<win32ext::SerialPortInfo> ports;
  for (const auto& tty : ttys) {
    if (auto port = serial_port_of(tty, consoles))
      ports.push_back(std::move(*port));
  }
  std::sort(ports.begin(), ports.end(),
            [](const auto& a, const auto& b) { return order_key(a) < order_key(b); });
  return ports;
}

}  // namespace win32::portmap
