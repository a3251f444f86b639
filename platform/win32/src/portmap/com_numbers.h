// The rule by which serial devices get COM numbers, as Windows gives them: a device seen for the
// first time takes the lowest number that has neither a link set by hand nor a device; a number,
// once given, stays with the device's identity; a link set by hand always wins. Pure, so the rule
// is tested as a table; port_map.cpp reads and records the map around it.
#pragma once

#include <win32ext/port_map.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace win32::portmap {

// The highest number given out; Windows numbers ports up to COM256 too.
inline constexpr unsigned long kLastComNumber = 256;

struct ComMap {
  std::map<unsigned long, std::string> links;     // number -> the link's target, set by hand
  std::map<unsigned long, std::string> assigned;  // number -> identity of the device it was given
};

struct NewNumber {
  unsigned long number = 0;
  std::string identity;
  bool operator==(const NewNumber&) const = default;
};

// The numbers to give to the ports in `ports` that have none: in their order, each the lowest
// number free of links and assignments (and of the numbers given before it). A port a hand-set
// link already names (its node or one of its /dev/serial names) gets none, so no device is probed
// twice. Bluetooth serial ttys (rfcomm*) get none: a link set by hand may still name one. Ports
// beyond kLastComNumber get none.
std::vector<NewNumber> new_numbers(const ComMap& map,
                                   const std::vector<win32ext::SerialPortInfo>& ports);

}  // namespace win32::portmap
