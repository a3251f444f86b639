// The COM port map: which device a Win32 port name (COM1, COM2 ...) opens, and the machine's
// serial devices that can stand behind one. CreateFileA resolves every COM name through it;
// tools/comports shows and sets it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32ext {

// A COM name opens what a link set by hand in the map folder names (comports set); a name without
// a link opens the machine's serial device that was given that number, as Windows numbers ports:
// the first time a device is seen it gets the lowest number that has neither a link nor a device,
// remembered by the device's stable identity in the folder's `assigned` subfolder, so it keeps
// its number on every plug. A name with neither opens nothing (ERROR_FILE_NOT_FOUND).

// The folder that holds the map's links: $QUORVANT_PORTS, else ~/.config/quorvant/ports.
std::string port_map_folder();

// The port number of "COMn" (any case, optionally behind the "\\.\" prefix), n from 1 to 256 as
// on Windows, or 0 when the name is not a port name.
unsigned long com_port_number(std::string_view name);

// One serial device of the machine, as udev knows it. Virtual terminals, legacy ttyS ports with
// no UART behind them and the system console are not serial devices here.
struct SerialPortInfo {
  std::string device;    // the node: /dev/ttyACM0
  std::string identity;  // what its COM number is remembered by ("by-id:usb-...", "by-path:...")
  std::string by_id;     // its name in /dev/serial/by-id, or empty
  std::string by_path;   // its name in /dev/serial/by-path, or empty
  std::string vendor;    // as udev names them; empty when unknown
  std::string model;
};

// The machine's serial devices, in the order they are given numbers. Opens no device.
std::vector<SerialPortInfo> serial_ports();

enum class ComSource {
  kNone,      // neither a link nor an assignment: opens nothing
  kLink,      // a link set by hand (or some other entry of that name in the folder)
  kAssigned,  // the number was given to a device; `device` is empty while it is unplugged
};

struct ComTarget {
  ComSource source = ComSource::kNone;
  std::string device;                  // what CreateFileA opens; empty when it opens nothing
  std::string identity;                // kAssigned: the device the number belongs to
  std::optional<SerialPortInfo> port;  // kAssigned: the device, when it is plugged in
};

// What a COM name opens ("COM3" -> the link's target, or the device given number 3). Gives
// numbers to devices seen for the first time when the name has no link. nullopt for a name that
// is not COM followed by a number. Any thread; costs one udev enumeration when there is no link.
std::optional<ComTarget> resolve_com_name(std::string_view name);

// The numbers given to devices: COM number -> identity, whether the device is plugged in or not.
std::map<unsigned long, std::string> com_assignments();

// Drops the number given to a device (COMn's entry in `assigned`); the device gets the lowest
// free number at the next resolution. False when the name had no assignment or it could not be
// removed (`error` says which: empty for none).
bool forget_com_assignment(unsigned long number, std::string* error = nullptr);

// ---- What a COM name's port is doing -----------------------------------------------------------
// The states a COM name can be in, as a person reading a scan wants them: the first two only a
// probe can tell (it opened and something answered, or nothing did); the rest the platform tells.
enum class ComState {
  kAnswered,      // the probe opened it and it answered
  kSilent,        // the probe opened it and nothing came back
  kAbsent,        // the name opens nothing: no link, a link to nothing, a device not plugged in
  kNoPermission,  // this user may not open the device (`group` would give it)
  kBusy,          // another program holds it (`holder`)
  kNotAPort,      // it names a regular file or another device that is not a terminal
  kGone,          // it went away while the probe had it open
  kFree,          // nothing stands in the way of opening it (a listing's answer, not a probe's)
};
// "answered", "silent", "absent", "no-permission", "busy", "not-a-port", "gone", "free".
std::string_view com_state_word(ComState state);

struct ComHolder {
  long pid = 0;         // 0 when only a lock file says the device is held, and it names no one
  std::string program;  // the program's name; "another program" when it is not known
};

struct ComNameState {
  ComState state = ComState::kAbsent;
  std::string device;               // what the name opens, or would; empty when nothing
  std::string detail;               // one sentence a person can act on
  std::string group;                // kNoPermission: the group whose members may open it
  std::optional<ComHolder> holder;  // kBusy
  std::vector<std::string> notes;   // what the look could not settle (see below)
};

// What stands between this user and the port a COM name opens, found without opening anything:
// the map, the node, its permissions, UUCP lock files (stale ones are removed) and the processes
// that have it open (/proc). The notes say where the look falls short: processes of other users
// /proc does not show, a lock folder this user cannot write (the port is then used without a lock
// file). nullopt for a name that is not a port name. Any thread.
std::optional<ComNameState> com_name_state(std::string_view name);

// Why the last CreateFileA of this COM name in this process failed, as it saw it then: nullopt
// when it has not failed since it last opened (or was never asked). Any thread.
std::optional<ComNameState> com_open_failure(std::string_view name);

}  // namespace win32ext
