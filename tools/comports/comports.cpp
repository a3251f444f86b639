#include "comports.h"

#include <win32ext.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <system_error>

namespace comports {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsageText =
    "Usage: comports [list]\n"
    "       comports set COMn DEVICE\n"
    "       comports clear COMn\n"
    "       comports --help\n"
    "\n"
    "Shows and sets which device each Windows port name opens.\n"
    "\n"
    "  list     (the default) COM1 to COM8 with the device each opens and whether it\n"
    "           exists, then the serial devices of this machine with their\n"
    "           /dev/serial/by-id names\n"
    "  set      makes COMn open DEVICE (a link in the port map folder)\n"
    "  clear    removes COMn's link; COMn then opens /dev/ttyS<n-1>\n"
    "\n"
    "The port map folder is $QUORVANT_PORTS, or ~/.config/quorvant/ports.\n"
    "Devices are never opened by this command.\n";

// "COM3", "com3" -> "COM3"; empty for anything that is not a port name.
std::string port_name(const std::string& arg) {
  if (!win32ext::resolve_com_name(arg) || arg.starts_with("\\\\.\\"))
    return {};
  std::string name = arg;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name;
}

int bad_usage(std::ostream& err, const std::string& message) {
  err << "comports: " << message << "\n"
      << "Try 'comports --help'.\n";
  return kUsage;
}

bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// Device path -> its by-id names.
std::multimap<std::string, std::string> by_id_names(const Roots& roots) {
  std::multimap<std::string, std::string> names;
  std::error_code error;
  const fs::path folder = fs::path(roots.dev) / "serial" / "by-id";
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::error_code link_error;
    fs::path target = fs::read_symlink(entry.path(), link_error);
    if (link_error)
      continue;
    if (target.is_relative())
      target = folder / target;
    names.emplace(fs::weakly_canonical(target, link_error).string(),
                  entry.path().filename().string());
  }
  return names;
}

// A built-in port's sysfs type is 0 when no UART answered at its address.
bool uart_present(const Roots& roots, const std::string& name) {
  std::ifstream type(fs::path(roots.sys) / "class" / "tty" / name / "type");
  int value = 0;
  return type >> value && value != 0;
}

int list(std::ostream& out, const Roots& roots) {
  const std::string folder = win32ext::port_map_folder();
  out << "Port map: " << folder << "\n";
  for (int n = 1; n <= 8; ++n) {
    const std::string name = "COM" + std::to_string(n);
    const std::string target = *win32ext::resolve_com_name(name);
    std::error_code error;
    const bool linked = fs::is_symlink(fs::symlink_status(fs::path(folder) / name, error));
    std::string line = name + "  " + target;
    if (line.size() < 40)
      line.resize(40, ' ');
    out << line << "  " << (exists(target) ? "exists " : "missing") << "  "
        << (linked ? "(link)" : "(default)") << "\n";
  }

  out << "Serial devices:\n";
  const auto ids = by_id_names(roots);
  std::vector<std::string> devices;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(roots.dev, error)) {
    const std::string name = entry.path().filename().string();
    const bool usb = name.starts_with("ttyUSB") || name.starts_with("ttyACM");
    const bool uart = name.starts_with("ttyS") && uart_present(roots, name);
    if (usb || uart)
      devices.push_back(entry.path().string());
  }
  std::sort(devices.begin(), devices.end());
  if (devices.empty())
    out << "  (none)\n";
  for (const auto& device : devices) {
    out << "  " << device;
    std::error_code canonical_error;
    const auto key = fs::weakly_canonical(device, canonical_error).string();
    for (auto [it, end] = ids.equal_range(key); it != end; ++it)
      out << "  " << it->second;
    out << "\n";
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
  const auto status = fs::symlink_status(link, error);
  if (fs::exists(status) && !fs::is_symlink(status)) {
    err << "comports: " << link.string() << " is not a link; left alone\n";
    return kFailed;
  }
  const fs::path target = fs::absolute(device, error);
  // A new link under a temporary name, renamed over the old one: COMn never points nowhere.
  const fs::path temporary = folder / ("." + name + ".new");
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
  if (!exists(target.string()))
    err << "comports: note: " << target.string() << " does not exist\n";
  return kOk;
}

int clear(const std::string& name, std::ostream& out, std::ostream& err) {
  const fs::path link = fs::path(win32ext::port_map_folder()) / name;
  std::error_code error;
  const auto status = fs::symlink_status(link, error);
  if (!fs::exists(status) && !fs::is_symlink(status)) {
    out << name << " has no link; it opens " << *win32ext::resolve_com_name(name) << "\n";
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
  out << name << " cleared; it opens " << *win32ext::resolve_com_name(name) << "\n";
  return kOk;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const Roots& roots) {
  if (args.empty() || args[0] == "list") {
    if (args.size() > 1)
      return bad_usage(err, "list takes no arguments");
    return list(out, roots);
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out << kUsageText;
    return kOk;
  }
  if (command == "set" || command == "clear") {
    const std::size_t wanted = command == "set" ? 3 : 2;
    if (args.size() != wanted) {
      return bad_usage(
          err, command == "set" ? "set needs a port name and a device" : "clear needs a port name");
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
    return clear(name, out, err);
  }
  return bad_usage(err, "unknown command '" + command + "'");
}

}  // namespace comports
