/*
 * Turns a device path into lock file names, judges the files found under them, and takes or gives
 * back this process's own locks. Both find_lock_holder() and UucpLock::take() rely on examine(),
 * which also clears stale files. take() writes the process id to a temporary file and links that
 * to each written name, recording each success in files_; release() works from that record, so a
 * lock is undone only by the object that holds it.
 */
#include "exclusive/uucp_lock.h"

#include <sys/sysmacros.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "posix/processes.h"

namespace win32::exclusive {
namespace {

namespace fs = std::filesystem;

// A lock file holds eleven bytes; anything much longer is not one.
constexpr std::size_t kLockTextLimit = 64;

pid_t our_pid() {
  return static_cast<pid_t>(sys::current_process_id());
}

std::string reason(int error) {
  return std::generic_category().message(error);
}

// "/dev/pts/0" -> "pts_0"; empty for a path outside /dev.
std::string below_dev(const std::string& path) {
  constexpr std::string_view kDev = "/dev/";
  // "/dev/" alone is turned away too, as it would leave an empty name.
  if (!path.starts_with(kDev) || path.size() == kDev.size())
    return {};
  std::string name = path.substr(kDev.size());
  for (char& c : name) {
    if (c == '/')
      c = '_';
  }
  return name;
}

std::string last_part(const std::string& path) {
  return fs::path(path).filename().string();
}

void add_once(std::vector<std::string>& names, const std::string& name, const LockNames& all) {
  // Both lists are searched: for /dev/ttyS0 the last part and the path below /dev are both ttyS0,
  // and LCK..ttyS0 must be listed once, or take() would collide with its own link.
  for (const auto* list : {&all.written, &all.honoured}) {
    for (const auto& known : *list) {
      if (known == name)
        return;
    }
  }
  names.push_back(name);
}

// The node a path leads to through its links (a COM link to /dev/ttyIAX0, which leads to
// /dev/pts/3): the last link's target, made absolute against its folder.
std::string node_behind(const std::string& path) {
  // Bounds the walk, so links that lead in a circle end it with whatever path was reached.
  constexpr int kMostLinks = 16;
  fs::path at = path;
  for (int i = 0; i < kMostLinks; ++i) {
    auto target = sys::read_link(at.string());
    if (!target)
      break;  // EINVAL: not a link; this is the node
    const fs::path next = target.value();
    // A relative target counts from the link's own folder: /dev/ttyIAX0 holding "pts/3" becomes
    // /dev/pts/3.
    at = (next.is_absolute() ? next : at.parent_path() / next).lexically_normal();
  }
  return at.string();
}

std::string three_digits(unsigned value) {
  char text[16];
  // Three is the least width, not a limit: 4 gives "004", 1024 gives "1024".
  std::snprintf(text, sizeof text, "%03u", value);
  return text;
}

// What one lock file says of the device: nothing (no file, or a stale one now removed), or the
// holder.
std::optional<LockHolder> examine(const std::string& file) {
  auto text = sys::read_small_file(file, kLockTextLimit, "open(lock file)");
  if (!text) {
    if (text.error() == ENOENT)
      return std::nullopt;
    return LockHolder{file, 0, "cannot be read: " + reason(text.error())};
  }
  const auto pid = parse_lock_text(text.value());
  if (!pid)
    return LockHolder{file, 0, "holds no process id"};
  auto alive = sys::probe_process(*pid);
  // EPERM means the process exists but belongs to another user, so its lock stands.
  if (alive || alive.error() == EPERM)
    return LockHolder{file, *pid, {}};
  // Its process has ended: stale, and removed as the convention says.
  auto removed = sys::unlink_path(file);
  // ENOENT here means another opener removed the stale file first, which serves as well.
  if (removed || removed.error() == ENOENT)
    return std::nullopt;
  return LockHolder{file, *pid,
                    "belongs to process " + std::to_string(*pid) +
                        ", which has ended, and cannot be removed: " + reason(removed.error())};
}

}  // namespace

std::string lock_folder() {
  // An empty variable counts as unset; otherwise lock files would land in the root folder.
  if (const char* folder = std::getenv("QUORVANT_LOCKS"); folder != nullptr && *folder != '\0')
    return folder;
  return "/var/lock";
}

LockNames lock_names(const std::string& device) {
  LockNames names;
  std::vector<std::string> paths{device};
  if (const std::string node = node_behind(device); node != device)
    paths.push_back(node);
  for (const auto& path : paths) {
    for (const auto& name : {last_part(path), below_dev(path)}) {
      if (!name.empty())
        add_once(names.written, "LCK.." + name, names);
    }
  }
  // Without a device number only the LCK.. names are returned.
  if (auto node_device = sys::path_device(device); node_device && node_device.value()) {
    const dev_t number = *node_device.value();
    add_once(names.honoured,
             "LCK." + three_digits(major(number)) + "." + three_digits(minor(number)), names);
  }
  return names;
}

std::optional<pid_t> parse_lock_text(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ')
    ++at;
  const std::size_t digits = at;
  long long value = 0;
  // At most ten digits are read, which keeps the sum well inside a long long; an eleventh stays
  // unread and fails the end check below.
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - digits < 10) {
    value = value * 10 + (text[at] - '0');
    ++at;
  }
  // Zero is refused because LockHolder uses pid 0 for "no process id known"; the upper bound is
  // the largest 32-bit pid_t.
  if (at == digits || value <= 0 || value > 0x7fffffff)
    return std::nullopt;
  if (at < text.size() && text[at] == '\n')
    ++at;
  if (at != text.size())
    return std::nullopt;
  return static_cast<pid_t>(value);
}

std::string lock_text(pid_t pid) {
  char text[16];
  // Process 1234 gives six blanks, the four digits and a newline: eleven bytes.
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

std::optional<LockHolder> find_lock_holder(const std::string& device) {
  const std::string folder = lock_folder();
  const LockNames names = lock_names(device);
  for (const auto* list : {&names.written, &names.honoured}) {
    for (const auto& name : *list) {
      // The search ends at the first holder, so stale files under later names stay where they are.
      if (auto holder = examine(folder + "/" + name))
        return holder;
    }
  }
  return std::nullopt;
}

// The source is left with an empty list, so its destructor removes no lock that has moved here.
UucpLock::UucpLock(UucpLock&& other) noexcept : files_(std::exchange(other.files_, {})) {}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
  // Without this test, assigning an object to itself would delete its own lock files.
  if (this != &other) {
    release();
    files_ = std::exchange(other.files_, {});
  }
  return *this;
}

UucpLock::~UucpLock() {
  release();
}

// All or nothing: files_ must be empty on entry, because a failure releases everything in it, not
// just what this call added.
UucpLock::Taken UucpLock::take(const std::string& device) {
  static std::atomic<unsigned> serial{0};
  const std::string folder = lock_folder();
  const pid_t pid = our_pid();
  // The temporary name is this process's and this call's alone, so no other opener can meet it.
  const std::string temporary =
      folder + "/LTMP." + std::to_string(pid) + "." + std::to_string(serial.fetch_add(1));
  Taken taken;
  // The text is complete before any lock name points to it, so another program never reads a
  // half-written lock of ours.
  if (auto made = sys::create_file_with(temporary, lock_text(pid)); !made) {
    sys::ignore_result(sys::unlink_path(temporary), "a file that was never made needs no removal");
    taken.outcome = Outcome::kNoFolder;
    taken.problem = "cannot write lock files in " + folder + ": " + reason(made.error());
    return taken;
  }
  for (const auto& name : lock_names(device).written) {
    const std::string file = folder + "/" + name;
    // A taken name is looked at once more: its lock may be stale, removed by the look.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto linked = sys::link_path(temporary, file);
      if (linked) {
        // Recorded at once, so that a failure at a later name can undo this one.
        files_.push_back(file);
        break;
      }
      if (linked.error() != EEXIST) {
        taken.outcome = Outcome::kNoFolder;
        taken.problem = "cannot make lock files in " + folder + ": " + reason(linked.error());
        break;
      }
      // On the first attempt no holder means the name is free again, and the loop links once more.
      // A second collision counts as held even if that file has gone too, which bounds the contest
      // with other openers.
      if (auto holder = examine(file); holder || attempt == 1) {
        taken.outcome = Outcome::kHeld;
        taken.holder = holder ? holder : LockHolder{file, 0, "was taken again at once"};
        break;
      }
    }
    if (taken.outcome != Outcome::kTaken)
      break;
  }
  // Removes just the extra name; the lock names linked to the same file keep it alive.
  sys::ignore_result(sys::unlink_path(temporary),
                     "a temporary name left behind holds no device and is never looked at");
  // If LCK..0 was linked but LCK..pts_0 is held, LCK..0 is taken away again here.
  if (taken.outcome != Outcome::kTaken)
    release();
  return taken;
}

void UucpLock::release() {
  const pid_t pid = our_pid();
  for (const auto& file : files_) {
    auto text = sys::read_small_file(file, kLockTextLimit, "open(lock file)");
    // The file is read again because another process may have replaced it; one that is unreadable
    // or carries another process id is left alone.
    if (text && parse_lock_text(text.value()) == pid) {
      sys::ignore_result(sys::unlink_path(file),
                         "a lock of ours that stays is stale once we end, and removed by the "
                         "next opener");
    }
  }
  // Emptying the list makes a second release(), such as the destructor's, do nothing.
  files_.clear();
}

}  // namespace win32::exclusive
