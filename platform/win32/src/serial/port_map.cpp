// The COM port map: which device each Win32 port name opens. The map is a folder of symbolic
// links named COM1, COM2 ...; a name without a link opens the UART Linux numbers one lower
// (COM1 is /dev/ttyS0), as the two systems number their built-in ports.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "win32ext.h"

namespace win32ext {
namespace {

// The port number of "COMn" (any case, optionally behind the "\\.\" device prefix Win32 programs
// use for ports above 9), or 0 when the name is not a port name.
unsigned long port_number(std::string_view name) {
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
  if (name[3] == '0')
    return 0;  // "COM0", "COM01": not port names
  return n;
}

}  // namespace

std::string port_map_folder() {
  if (const char* folder = std::getenv("QUORVANT_PORTS"); folder != nullptr && *folder != '\0') {
    return folder;
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/quorvant/ports";
}

std::optional<std::string> resolve_com_name(std::string_view name) {
  const unsigned long n = port_number(name);
  if (n == 0)
    return std::nullopt;
  namespace fs = std::filesystem;
  const fs::path link = fs::path(port_map_folder()) / ("COM" + std::to_string(n));
  std::error_code error;
  const fs::file_status status = fs::symlink_status(link, error);
  if (!error && fs::is_symlink(status)) {
    fs::path target = fs::read_symlink(link, error);
    if (!error) {
      if (target.is_relative())
        target = link.parent_path() / target;
      return target.string();
    }
  }
  // Anything else in the folder under that name (a device node, say) is opened as it is.
  if (!error && fs::exists(status))
    return link.string();
  return "/dev/ttyS" + std::to_string(n - 1);
}

}  // namespace win32ext
