/*
 * Turns what is known about one serial device (an errno, a lock file, a process that has it open)
 * into a ComNameState: a state plus a sentence for a person. com_name_state resolves a name to a
 * device and then checks its kind, the access to it and its holders in that order; the first check
 * that yields a state ends the look. The record of failed opens is separate: record_open_failure
 * and forget_open_failure change it, com_open_failure reads it, and the look by name does not
 * touch it.
 */
#include "portmap/com_state.h"

#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>

#include "immortal.h"
#include "posix/processes.h"
#include "posix/terminal.h"

namespace win32::portmap {
namespace {

using win32ext::ComHolder;
using win32ext::ComNameState;
using win32ext::ComState;
using namespace exclusive;

// The mutex guards by_number, which keeps one state per port number, so a new failure replaces the
// previous one.
struct FailureRecord {
  std::mutex mutex;
  std::map<unsigned long, ComNameState> by_number;
};

// Built once, on the first call, even when threads race to it. The reference comes back unlocked:
// take its mutex before touching by_number.
FailureRecord& failures() {
  static Immortal<FailureRecord> instance;
  return instance.get();
}

ComNameState with(ComState state, const std::string& device, std::string detail) {
  ComNameState result;
  result.state = state;
  result.device = device;
  result.detail = std::move(detail);
  return result;
}

// Pid 0 stands for a holder whose process is not known, so no pid is printed: {0, "another
// program"} gives "another program", {412, "minicom"} gives "minicom (pid 412)".
std::string held_by(const ComHolder& holder) {
  if (holder.pid == 0)
    return holder.program;
  return holder.program + " (pid " + std::to_string(holder.pid) + ")";
}

ComNameState busy(const std::string& device, ComHolder holder, const std::string& how) {
  ComNameState result =
      with(ComState::kBusy, device, "held by " + held_by(holder) + (how.empty() ? "" : "; " + how));
  // Moved only after the sentence above has been built from it.
  result.holder = std::move(holder);
  return result;
}

// The process may have ended since its pid was read, so a failed or empty lookup still yields
// words that fit the sentence.
std::string program_of(pid_t pid) {
  auto name = sys::process_name(pid);
  return name && !name.value().empty() ? name.value() : std::string("another program");
}

// A failed group lookup and a device of group root both end in the root-only sentence; `group` is
// filled only when there is a group worth joining.
ComNameState no_permission(const std::string& device) {
  auto group = sys::path_group(device);
  ComNameState result;
  if (group && group.value() != "root") {
    result =
        with(ComState::kNoPermission, device,
             "your user is not in group " + group.value() + ", whose members may open " + device +
                 " (sudo usermod -aG " + group.value() + " $USER, then log in again)");
    result.group = group.value();
  } else {
    result = with(ComState::kNoPermission, device, "only root may open " + device);
  }
  return result;
}

// What the look cannot settle about `device`, for the person reading it.
std::vector<std::string> notes_on(const DeviceHolders& holders) {
  std::vector<std::string> notes;
  if (holders.unseen > 0) {
    notes.push_back("/proc does not show the open files of " + std::to_string(holders.unseen) +
                    " processes of other users; one of them may hold the port");
  }
  const std::string folder = lock_folder();
  // Creating a file in a folder takes both write and search permission on it.
  if (auto writable = sys::check_access(folder, W_OK | X_OK); !writable) {
    notes.push_back("the lock folder " + folder + " cannot be written (" +
                    std::generic_category().message(writable.error()) +
                    "): the port is used without a lock file");
  }
  return notes;
}

}  // namespace

ComNameState busy_by_lock(const std::string& device, const LockHolder& lock) {
  // Without a pid there is no process to look up, so the sentence rests on the lock file's name
  // and its problem.
  if (lock.pid == 0)
    return busy(device, {0, "another program"}, "its lock file " + lock.file + " " + lock.problem);
  return busy(device, {lock.pid, program_of(lock.pid)}, "lock file " + lock.file);
}

ComNameState busy_by_process(const std::string& device, const DeviceHolder& holder) {
  return busy(
      device,
      {holder.pid, holder.program.empty() ? std::string("another program") : holder.program},
      "it has " + device + " open");
}

ComNameState busy_unseen(const std::string& device, const std::string& how) {
  return busy(device, {0, "another program"}, how);
}

std::optional<ComNameState> state_from_errno(const std::string& device, int error) {
  switch (error) {
    case ENOENT:
      return with(ComState::kAbsent, device, device + " does not exist");
    case ENODEV:
    case ENXIO:
      return with(ComState::kAbsent, device, "no device answers behind " + device);
    case EACCES:
    case EPERM:
      return no_permission(device);
    case EBUSY:
      return busy_unseen(device, "it has set " + device + " for its exclusive use");
    // Not an open(2) result but what a non-blocking flock gives when another holds the lock. On
    // Linux it equals EAGAIN.
    case EWOULDBLOCK:
      return busy_unseen(device, "it holds the advisory lock (flock) of " + device);
    // The caller decides what such an error means: unreachable words it itself, com_name_state
    // goes on to look for holders.
    default:
      return std::nullopt;
  }
}

// `device` stays empty in the result, as there is none to name.
ComNameState nothing_behind(std::string_view name, const win32ext::ComTarget& target) {
  ComNameState state;
  state.state = ComState::kAbsent;
  if (target.source == win32ext::ComSource::kAssigned)
    state.detail =
        std::string(name) + " belongs to " + target.identity + ", which is not plugged in";
  else
    state.detail =
        std::string(name) + " has no link, and no serial device of this machine has that number";
  return state;
}

ComNameState unreachable(std::string_view name, const win32ext::ComTarget& target, int error) {
  std::optional<ComNameState> state = state_from_errno(target.device, error);
  // An errno with no sentence of its own, such as EIO, still counts as absent, with the system's
  // message as the reason.
  if (!state) {
    state = ComNameState{};
    state->state = ComState::kAbsent;
    state->device = target.device;
    state->detail =
        target.device + " cannot be looked at: " + std::generic_category().message(error);
  } else if (error == ENOENT && target.source == win32ext::ComSource::kLink) {
    // Only the sentence changes, to name the link as well as its target; state and device stay as
    // state_from_errno set them.
    state->detail = std::string(name) + " points to " + target.device + ", which does not exist";
  }
  return *state;
}

// A lock file decides even if a process also has the device open, and then the processes are not
// searched. Of several processes only the first is named.
std::optional<ComNameState> find_holder(const std::string& device) {
  if (auto lock = find_lock_holder(device))
    return busy_by_lock(device, *lock);
  const DeviceHolders holders = device_holders(device);
  if (!holders.holders.empty())
    return busy_by_process(device, holders.holders.front());
  return std::nullopt;
}

void record_open_failure(unsigned long number, ComNameState state) {
  FailureRecord& record = failures();
  std::lock_guard guard(record.mutex);
  record.by_number[number] = std::move(state);
}

void forget_open_failure(unsigned long number) {
  FailureRecord& record = failures();
  std::lock_guard guard(record.mutex);
  record.by_number.erase(number);
}

}  // namespace win32::portmap

namespace win32ext {

std::string_view com_state_word(ComState state) {
  switch (state) {
    case ComState::kAnswered:
      return "answered";
    case ComState::kSilent:
      return "silent";
    case ComState::kAbsent:
      return "absent";
    case ComState::kNoPermission:
      return "no-permission";
    case ComState::kBusy:
      return "busy";
    case ComState::kNotAPort:
      return "not-a-port";
    case ComState::kGone:
      return "gone";
    case ComState::kFree:
      return "free";
  }
  // Reached only by a value outside the enumerators.
  return "absent";
}

// Gives nullopt only when the name is no COM port name. The answer is a snapshot: another program
// can take or release the port before the caller opens it.
std::optional<ComNameState> com_name_state(std::string_view name) {
  using namespace win32::portmap;
  const auto target = resolve_com_name(name);
  if (!target)
    return std::nullopt;
  if (target->device.empty())
    return nothing_behind(name, *target);
  const std::string& device = target->device;
  auto kind = win32::sys::path_kind(device);
  if (!kind)
    return unreachable(name, *target, kind.error());
  if (kind.value() != win32::sys::FileKind::kCharDevice &&
      kind.value() != win32::sys::FileKind::kTerminal) {
    ComNameState state;
    state.state = ComState::kNotAPort;
    state.device = device;
    state.detail = device + (kind.value() == win32::sys::FileKind::kRegular
                                 ? " is a regular file, not a serial port"
                                 : " is not a serial port");
    return state;
  }
  if (auto allowed = win32::sys::check_access(device, R_OK | W_OK); !allowed) {
    if (auto state = state_from_errno(device, allowed.error()))
      return state;
  }
  // Searched before the lock file is read, and not through find_holder, because the notes below
  // need the count of unseen processes whichever way the holder is found.
  const DeviceHolders holders = device_holders(device);
  std::optional<ComNameState> held;
  if (auto lock = find_lock_holder(device))
    held = busy_by_lock(device, *lock);
  else if (!holders.holders.empty())
    held = busy_by_process(device, holders.holders.front());
  ComNameState state = held ? *held : ComNameState{};
  if (!held) {
    state.state = ComState::kFree;
    state.device = device;
    state.detail = "nothing holds " + device + "; it can be opened";
  }
  // Busy and free results both carry notes; the earlier returns have none.
  state.notes = notes_on(holders);
  return state;
}

// Looks up by number, so "com3" and "COM3" find the same record. A number without a recorded
// failure gives nullopt, as does a name that is no port.
std::optional<ComNameState> com_open_failure(std::string_view name) {
  const unsigned long number = com_port_number(name);
  if (number == 0)
    return std::nullopt;
  auto& record = win32::portmap::failures();
  std::lock_guard guard(record.mutex);
  const auto found = record.by_number.find(number);
  if (found == record.by_number.end())
    return std::nullopt;
  // Copied while the lock is held, so later changes to the record do not reach the caller's copy.
  return found->second;
}

}  // namespace win32ext
