#include "portmap/com_numbers.h"

#include <algorithm>

namespace win32::portmap {
namespace {

bool named_by_a_link(const ComMap& map, const win32ext::SerialPortInfo& port) {
  std::vector<std::string> names{port.device};
  if (!port.by_id.empty())
    names.push_back("/dev/serial/by-id/" + port.by_id);
  if (!port.by_path.empty())
    names.push_back("/dev/serial/by-path/" + port.by_path);
  return std::any_of(map.links.begin(), map.links.end(), [&](const auto& link) {
    return std::find(names.begin(), names.end(), link.second) != names.end();
  });
}

// A Bluetooth serial tty (rfcomm*) is no line of its own: opening one that is not connected starts
// a radio connection that takes seconds, so a scan of COM names must never meet one unasked.
bool is_bluetooth(const win32ext::SerialPortInfo& port) {
  const std::string_view device = port.device;
  const auto slash = device.rfind('/');
  return device.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with("rfcomm");
}

}  // namespace

std::vector<NewNumber> new_numbers(const ComMap& map,
                                   const std::vector<win32ext::SerialPortInfo>& ports) {
  std::vector<NewNumber> given;
  auto taken = [&](unsigned long n) {
    return map.links.contains(n) || map.assigned.contains(n) ||
           std::any_of(given.begin(), given.end(), [n](const auto& g) { return g.number == n; });
  };
  auto has_number = [&](const std::string& identity) {
    return std::any_of(map.assigned.begin(), map.assigned.end(),
                       [&](const auto& a) { return a.second == identity; }) ||
           std::any_of(given.begin(), given.end(),
                       [&](const auto& g) { return g.identity == identity; });
  };
  unsigned long next = 1;
  for (const auto& port : ports) {
    if (has_number(port.identity) || named_by_a_link(map, port) || is_bluetooth(port))
      continue;
    while (next <= kLastComNumber && taken(next))
      ++next;
    if (next > kLastComNumber)
      break;
    given.push_back({next, port.identity});
  }
  return given;
}

}  // namespace win32::portmap
