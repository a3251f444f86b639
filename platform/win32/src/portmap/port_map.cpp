// The COM port map: which device each Win32 port name opens. The map is a folder of symbolic
// links named COM1, COM2 ... set by hand, and a subfolder `assigned` holding the numbers given to
// the machine's serial devices: `assigned/COM1` is a symbolic link whose target is the identity
// of the device that has COM1 ("by-id:usb-..."), not a path. A link can be created only where
// none is, so two programs giving numbers at once cannot give one number twice: the second sees
// the first's link, reads the map again and gives the next number.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "portmap/com_numbers.h"
#include "portmap/serial_ports.h"
#include <win32ext/port_map.h>

namespace win32ext {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAssignedFolder = "assigned";
// Rounds of "read the map, give numbers" before a resolution settles for what it has; another
// program taking the same number is the only reason for a second round.
constexpr int kRounds = 4;

std::string com_file_name(unsigned long number) {
  return "COM" + std::to_string(number);
}

// COMn entries of `folder`, with what each names: a link's target (made absolute against the
// folder), else the entry's own path. Names other than COMn exactly are not the map's.
std::map<unsigned long, std::string> com_entries(const fs::path& folder, bool links_only) {
  std::map<unsigned long, std::string> entries;
  std::error_code error;
  for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    const unsigned long number = com_port_number(name);
    if (number == 0 || name != com_file_name(number))
      continue;
    std::error_code entry_error;
    const fs::file_status status = it->symlink_status(entry_error);
    if (entry_error)
      continue;
    if (fs::is_symlink(status)) {
      fs::path target = fs::read_symlink(it->path(), entry_error);
      if (entry_error)
        continue;
      if (!links_only && target.is_relative())
        target = folder / target;
      entries[number] = target.string();
    } else if (!links_only) {
      entries[number] = it->path().string();
    }
  }
  return entries;
}

win32::portmap::ComMap read_map(const fs::path& folder) {
  win32::portmap::ComMap map;
  map.links = com_entries(folder, false);
  // The identities are link targets kept as written, never made into paths.
  map.assigned = com_entries(folder / kAssignedFolder, true);
  return map;
}

// Records numbers given to devices seen for the first time and returns the map they went into.
// A folder that cannot be written still gives this resolution its numbers; they are given again,
// in the same order, until they can be kept.
win32::portmap::ComMap give_numbers(const fs::path& folder,
                                    const std::vector<SerialPortInfo>& ports) {
  win32::portmap::ComMap map = read_map(folder);
  for (int round = 0; round < kRounds; ++round) {
    const auto numbers = win32::portmap::new_numbers(map, ports);
    if (numbers.empty())
      return map;
    bool lost_a_race = false;
    std::error_code error;
    fs::create_directories(folder / kAssignedFolder, error);
    for (const auto& given : numbers) {
      fs::create_symlink(given.identity, folder / kAssignedFolder / com_file_name(given.number),
                         error);
      if (error == std::errc::file_exists) {
        lost_a_race = true;
        break;
      }
    }
    if (!lost_a_race) {
      for (const auto& given : numbers)
        map.assigned[given.number] = given.identity;
      return map;
    }
    map = read_map(folder);
  }
  return map;
}

}  // namespace

unsigned long com_port_number(std::string_view name) {
  if (name.starts_with("\\\\.\\"))
    name.remove_prefix(4);
  if (name.size() < 4 || name.size() > 12)
    return 0;
  for (int i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
      return 0;
  }
  unsigned long n = 0;
  for (const char c : name.substr(3)) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return 0;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (name[3] == '0' || n > win32::portmap::kLastComNumber)
    return 0;  // "COM0", "COM01", "COM257": not port names (Windows names ports up to COM256)
  return n;
}

std::string port_map_folder() {
  if (const char* folder = std::getenv("QUORVANT_PORTS"); folder != nullptr && *folder != '\0') {
    return folder;
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/quorvant/ports";
}

std::vector<SerialPortInfo> serial_ports() {
  return win32::portmap::serial_ports_of(win32::portmap::udev_tty_devices(),
                                         win32::portmap::udev_console_devices());
}

std::optional<ComTarget> resolve_com_name(std::string_view name) {
  const unsigned long n = com_port_number(name);
  if (n == 0)
    return std::nullopt;
  const fs::path folder = port_map_folder();
  const fs::path link = folder / com_file_name(n);
  ComTarget target;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(link, error);
  if (!error && fs::is_symlink(status)) {
    fs::path to = fs::read_symlink(link, error);
    if (!error) {
      target.source = ComSource::kLink;
      target.device = (to.is_relative() ? folder / to : to).string();
      return target;
    }
  }
  // Anything else in the folder under that name (a device node, say) is opened as it is.
  if (!error && fs::exists(status)) {
    target.source = ComSource::kLink;
    target.device = link.string();
    return target;
  }
  const auto ports = serial_ports();
  const auto map = give_numbers(folder, ports);
  const auto assigned = map.assigned.find(n);
  if (assigned == map.assigned.end())
    return target;
  target.source = ComSource::kAssigned;
  target.identity = assigned->second;
  for (const auto& port : ports) {
    if (port.identity == target.identity) {
      target.device = port.device;
      target.port = port;
      break;
    }
  }
  return target;
}

std::map<unsigned long, std::string> com_assignments() {
  return read_map(port_map_folder()).assigned;
}

bool forget_com_assignment(unsigned long number, std::string* error) {
  std::error_code failure;
  const bool removed =
      fs::remove(fs::path(port_map_folder()) / kAssignedFolder / com_file_name(number), failure);
  if (error != nullptr)
    *error = failure ? failure.message() : std::string();
  return removed && !failure;
}

}  // namespace win32ext
