/*
 * Carries out one command line of the COM port map tool. run picks the command and checks the
 * argument count and the port name before any command touches the map, then passes on the exit
 * code of list, set, clear or forget. set and clear work directly on symbolic links in the port
 * map folder, while the numbers given to devices are read and dropped through win32ext. Nothing is
 * kept in memory between calls: each command asks for the folder or the assignments afresh, and
 * clear resolves the name again to report what it opens now.
 */
#include "comports.h"

#include <win32ext/port_map.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <system_error>

namespace comports {
namespace {

namespace fs = std::filesystem;

// Goes to out for --help and to err after a usage error. The "COM1 to COM8" of the list paragraph
// repeats kListedNames, so the two must change together.
constexpr const char* kUsageText =
    "Usage: comports [list]\n"
    "       comports set COMn DEVICE\n"
    "       comports clear COMn\n"
    "       comports forget COMn\n"
    "       comports --help | --version\n"
    "\n"
    "Shows and sets which device each Windows port name opens.\n"
    "\n"
    "A COM name (COM1 to COM256) opens the device its link names (set by hand with\n"
    "'set'), else the serial device of this machine that was given that number: the\n"
    "first time a device is seen it gets the lowest number with neither a link nor a\n"
    "device, and keeps it on every plug. A name with neither opens nothing.\n"
    "\n"
    "  list     (the default) COM1 to COM8, and any other name with a link or a\n"
    "           device, each with the device it opens, whether the name was set by\n"
    "           hand or assigned, the device's /dev/serial/by-id name, vendor and\n"
    "           model, and its state: free, absent, no-permission (with the group that\n"
    "           would let you in), busy (with the program that holds it: a UUCP lock\n"
    "           file or the device open in another process) or not-a-port, with notes\n"
    "           where the look falls short (other users' processes, a lock folder that\n"
    "           cannot be written); then the serial devices of this machine. Devices\n"
    "           seen for the first time get their numbers here, as when a program opens\n"
    "           a COM name. Bluetooth serial ttys (rfcomm) get no number of their own\n"
    "  set      makes COMn open DEVICE (a link in the port map folder); a link set by\n"
    "           hand always wins and is never moved\n"
    "  clear    removes COMn's link; COMn then opens the device given that number\n"
    "  forget   drops the number given to a device; the device gets the lowest free\n"
    "           number when it is next seen\n"
    "\n"
    "The port map folder is $QUORVANT_PORTS, or ~/.config/quorvant/ports; the numbers\n"
    "given to devices are kept in its 'assigned' folder.\n"
    "Devices are never opened by this command.\n";

constexpr unsigned long kListedNames = 8;  // the names the probe opens

// "COM3", "com3" -> "COM3"; empty for anything that is not a port name.
std::string port_name(const std::string& arg) {
  // The device-path form "\\.\COM3" is refused here even if the number parses, because set and
  // clear use the result as a file name inside the port map folder.
  if (win32ext::com_port_number(arg) == 0 || arg.starts_with("\\\\.\\"))
    return {};
  std::string name = arg;
  // The cast to unsigned char in the lambda's parameter matters: toupper is undefined for negative
  // values, which a plain char can hold.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name;
}

int bad_usage(std::ostream& err, const std::string& message) {
  err << "comports: " << message << "\n" << kUsageText;
  return kUsage;
}

// Follows links, so a link whose target is gone counts as missing. A look that fails, for example
// for lack of permission, also gives false instead of throwing.
bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

std::string describe(const win32ext::SerialPortInfo& port) {
  std::string text;
  // Each part brings its own two leading spaces and an empty one adds nothing, so a port without a
  // vendor leaves no gap and the result can be appended to any line.
  auto add = [&text](const std::string& value) {
    if (!value.empty())
      text += "  " + value;
  };
  add(port.by_id.empty() ? std::string() : "by-id " + port.by_id);
  add(port.vendor);
  add(port.model);
  return text;
}

// The machine's device a hand-set link names, if any: by node or by /dev/serial name.
const win32ext::SerialPortInfo* port_named(const std::vector<win32ext::SerialPortInfo>& ports,
                                           const std::string& target) {
  // Compares text only and resolves no links, so a target spelled in some other way matches
  // nothing and the caller gets null. The pointer returned points into ports and is valid only as
  // long as that vector is left unchanged.
  for (const auto& port : ports) {
    if (target == port.device ||
        (!port.by_id.empty() && target == "/dev/serial/by-id/" + port.by_id) ||
        (!port.by_path.empty() && target == "/dev/serial/by-path/" + port.by_path)) {
      return &port;
    }
  }
  return nullptr;
}

// What stands between the user and the name's port, and what the look could not settle.
void list_state(std::ostream& out, const std::string& name) {
  const auto state = win32ext::com_name_state(name);
  if (!state)
    return;
  out << "      state: " << win32ext::com_state_word(state->state);
  // The detail is left out in one case only: the port is absent and there is no device to speak
  // of, where the line above has already said that the name opens nothing.
  if (state->state != win32ext::ComState::kAbsent || !state->device.empty())
    out << " - " << state->detail;
  out << "\n";
  for (const auto& note : state->notes)
    out << "      note: " << note << "\n";
}

void list_name(std::ostream& out, unsigned long number,
               const std::vector<win32ext::SerialPortInfo>& ports) {
  const std::string name = "COM" + std::to_string(number);
  // The result is used without a check, so number must be one that makes a valid port name; list
  // only passes numbers from its fixed range, the assignments and com_port_number.
  const auto target = win32ext::resolve_com_name(name);
  std::string line = name + "  ";
  const win32ext::SerialPortInfo* port = nullptr;
  switch (target->source) {
    case win32ext::ComSource::kNone:
      out << line << "(nothing: no link and no device has this number)\n";
      list_state(out, name);
      return;
    case win32ext::ComSource::kAssigned:
      // An assignment outlives the plug: the number still belongs to the identity, but there is no
      // node to show, so the identity is printed instead and the columns below are skipped.
      if (target->device.empty()) {
        out << line << "(nothing: assigned to " << target->identity << ", not plugged in)\n";
        list_state(out, name);
        return;
      }
      line += target->device;
      // Points into target, which lives until the end of the function, so no copy is needed.
      port = &*target->port;
      break;
    case win32ext::ComSource::kLink:
      line += target->device;
      // May be null, when the link names something that is not among this machine's serial
      // devices; the line then ends without a description.
      port = port_named(ports, target->device);
      break;
  }
  // Pads to column 30 so that the next column lines up: "COM3  /dev/ttyUSB0" has 18 characters and
  // gets 12 spaces. A longer line is left whole, since resize would cut it.
  if (line.size() < 30)
    line.resize(30, ' ');
  line += target->source == win32ext::ComSource::kLink ? "  hand-set" : "  assigned";
  line += exists(target->device) ? "  exists " : "  missing";
  if (port != nullptr)
    line += describe(*port);
  out << line << "\n";
  list_state(out, name);
}

int list(std::ostream& out) {
  out << "Port map: " << win32ext::port_map_folder() << "\n";
  const auto ports = win32ext::serial_ports();
  // A set, so a number that is both listed by default and linked or assigned appears once, and the
  // names come out in numeric order.
  std::set<unsigned long> numbers;
  for (unsigned long n = 1; n <= kListedNames; ++n)
    numbers.insert(n);
  // Any name beyond the listed ones that has a link or a device is shown too.
  for (const auto& [n, identity] : win32ext::com_assignments())
    numbers.insert(n);
  std::error_code error;
  // A folder that does not exist sets error at once and the loop body is never entered, so a map
  // without links still lists. An error while reading on ends the loop with the names found so
  // far.
  for (auto it = fs::directory_iterator(win32ext::port_map_folder(), error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string file = it->path().filename().string();
    // Only the upper-case spelling counts, as that is the name set creates: "com9" parses as 9 but
    // differs from "COM9" and is passed over.
    if (const unsigned long n = win32ext::com_port_number(file); n != 0 && file == port_name(file))
      numbers.insert(n);
  }
  for (const unsigned long n : numbers)
    list_name(out, n, ports);

  out << "Serial devices:\n";
  if (ports.empty())
    out << "  (none)\n";
  // Read again instead of reusing the first reading, so that a number recorded while the names
  // were being resolved shows up here.
  const auto assigned = win32ext::com_assignments();
  for (const auto& port : ports) {
    out << "  " << port.device;
    bool numbered = false;
    for (const auto& [n, identity] : assigned) {
      if (identity == port.identity) {
        out << "  COM" << n;
        numbered = true;
      }
    }
    if (!numbered && fs::path(port.device).filename().string().starts_with("rfcomm"))
      out << "  (Bluetooth: no number of its own; 'comports set' can name it)";
    out << describe(port) << "\n";
  }
  return kOk;
}

int set(const std::string& name, const std::string& device, std::ostream& out, std::ostream& err) {
  const fs::path folder = win32ext::port_map_folder();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    err << "comports: cannot create " << folder.string() << ": " << error.message() << "\n";
    return kFailed;
  }
  const fs::path link = folder / name;
  // Looks at the entry itself and not at what it points to, so an old link with a missing target
  // is still recognised as a link and may be replaced.
  const auto status = fs::symlink_status(link, error);
  if (fs::exists(status) && !fs::is_symlink(status)) {
    err << "comports: " << link.string() << " is not a link; left alone\n";
    return kFailed;
  }
  // A relative target in a link would be read from the link's own folder, not from where the user
  // stands, so it is made absolute first. Links in the path are not resolved: a /dev/serial/by-id
  // name stays as given and goes on following its device.
  const fs::path target = fs::absolute(device, error);
  // A new link under a temporary name, renamed over the old one: COMn never points nowhere.
  const fs::path temporary = folder / ("." + name + ".new");
  // Clears what an interrupted run may have left, because create_symlink fails when the name is
  // taken.
  fs::remove(temporary, error);
  fs::create_symlink(target, temporary, error);
  if (!error)
    fs::rename(temporary, link, error);
  if (error) {
    fs::remove(temporary, error);
    err << "comports: cannot link " << link.string() << ": " << error.message() << "\n";
    return kFailed;
  }
  out << name << " -> " << target.string() << "\n";
  // A device may be linked before it is plugged in, so a missing target earns a note and the
  // command still succeeds.
  if (!exists(target.string()))
    err << "comports: note: " << target.string() << " does not exist\n";
  return kOk;
}

std::string opens(const std::string& name) {
  const auto target = win32ext::resolve_com_name(name);
  return target->device.empty() ? std::string("nothing") : target->device;
}

int clear(const std::string& name, std::ostream& out, std::ostream& err) {
  const fs::path link = fs::path(win32ext::port_map_folder()) / name;
  std::error_code error;
  const auto status = fs::symlink_status(link, error);
  // The status is that of the entry itself, so a link whose target is gone does not count as "no
  // link" and can still be cleared.
  if (!fs::exists(status) && !fs::is_symlink(status)) {
    out << name << " has no link; it opens " << opens(name) << "\n";
    return kOk;
  }
  if (!fs::is_symlink(status)) {
    err << "comports: " << link.string() << " is not a link; left alone\n";
    return kFailed;
  }
  if (!fs::remove(link, error)) {
    err << "comports: cannot remove " << link.string() << ": " << error.message() << "\n";
    return kFailed;
  }
  // Resolved after the removal, so this shows what the name falls back to, or "nothing".
  out << name << " cleared; it opens " << opens(name) << "\n";
  return kOk;
}

int forget(const std::string& name, std::ostream& out, std::ostream& err) {
  const unsigned long number = win32ext::com_port_number(name);
  // A copy taken before the change: the iterator into it stays valid, and the identity can still
  // be printed once the assignment is dropped.
  const auto assigned = win32ext::com_assignments();
  const auto it = assigned.find(number);
  if (it == assigned.end()) {
    out << name << " is not assigned to a device\n";
    return kOk;
  }
  std::string error;
  if (!win32ext::forget_com_assignment(number, &error)) {
    err << "comports: cannot forget " << name << ": " << error << "\n";
    return kFailed;
  }
  out << name << " forgotten (it was " << it->second << ")\n";
  return kOk;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || args[0] == "list") {
    if (args.size() > 1)
      return bad_usage(err, "list takes no arguments");
    return list(out);
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out << kUsageText;
    return kOk;
  }
  if (command == "--version") {
    out << "comports " COMPORTS_VERSION "\n";
    return kOk;
  }
  if (command == "set" || command == "clear" || command == "forget") {
    // The count includes the command word itself: "set COM3 /dev/ttyUSB0" is three, "clear COM3"
    // two.
    const std::size_t wanted = command == "set" ? 3 : 2;
    if (args.size() != wanted) {
      return bad_usage(err, command == "set" ? "set needs a port name and a device"
                                             : command + " needs a port name");
    }
    const std::string name = port_name(args[1]);
    if (name.empty()) {
      return bad_usage(err, "'" + args[1] + "' is not a port name (COM1, COM2, ...)");
    }
    if (command == "set") {
      if (args[2].empty())
        return bad_usage(err, "the device must not be empty");
      return set(name, args[2], out, err);
    }
    return command == "clear" ? clear(name, out, err) : forget(name, out, err);
  }
  return bad_usage(err, "unknown command '" + command + "'");
}

}  // namespace comports
