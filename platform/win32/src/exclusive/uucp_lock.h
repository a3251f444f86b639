// UUCP lock files: the convention by which Linux modem programs (mgetty, minicom, cu, uucp, fax
// gettys) keep off a device another one uses. A lock is a file in the lock folder (/var/lock)
// named after the device, holding the owner's process id as ten ASCII digits right-aligned and a
// newline (the HDB format). Programs name a device differently, so a device is looked for under
// every name one of them may have used: the last part of the name it was opened by (cu:
// LCK..ttyIAX0 for a link ttyIAX0) and of the node behind it (LCK..0 for /dev/pts/0), the node's
// path below /dev with '/' as '_' (minicom, mgetty: LCK..pts_0), and the device-number form of
// lock libraries (LCK.<major>.<minor>, three digits each: LCK.136.000).
//
// A lock whose process has ended is stale and removed, as the convention asks; one that cannot
// be read or makes no sense counts as held, since its owner may be writing it at this moment.
//
// Any thread; nothing here is kept between calls but what a held UucpLock owns.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace win32::exclusive {

// The lock folder: $QUORVANT_LOCKS, else /var/lock.
std::string lock_folder();

// The file names `device` may be locked under, first the LCK.. names this layer writes too, then
// the device-number forms it only honours. Names repeat nowhere.
struct LockNames {
  std::vector<std::string> written;  // LCK..<name>: the names every program here checks
  std::vector<std::string> honoured;
};
LockNames lock_names(const std::string& device);

// A lock that holds a device against us.
struct LockHolder {
  std::string file;     // the lock file's path
  pid_t pid = 0;        // 0: the file cannot be read or parsed
  std::string problem;  // pid 0: why ("cannot be read: ...", "holds no process id")
};

// Parses a lock file's text: HDB (blanks, digits, a newline). nullopt for anything else.
std::optional<pid_t> parse_lock_text(const std::string& text);
// The HDB text of a lock for `pid`: "%10d\n".
std::string lock_text(pid_t pid);

// The first lock of `device` that holds it (a live process's, ours included, or one that cannot be
// read). Stale locks met on the way are removed.
std::optional<LockHolder> find_lock_holder(const std::string& device);

// The locks this process holds on one device, for as long as it has the device open: every
// written name of lock_names, made atomically (a file under a temporary name, linked to each
// lock name; a name that is taken is not overwritten), removed by release() or with the object
// unless another process has taken them over since.
class UucpLock {
 public:
  enum class Outcome {
    kTaken,     // the locks are ours
    kHeld,      // another holds the device: `holder` says who
    kNoFolder,  // the lock folder cannot be written here: the device is used without a lock
  };
  struct Taken {
    Outcome outcome = Outcome::kTaken;
    std::optional<LockHolder> holder;
    std::string problem;  // kNoFolder: why, for the person who reads the listing
  };

  UucpLock() = default;
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;
  UucpLock(UucpLock&& other) noexcept;
  UucpLock& operator=(UucpLock&& other) noexcept;
  ~UucpLock();

  // Takes the locks of `device` into this object (which must hold none).
  Taken take(const std::string& device);
  void release();
  const std::vector<std::string>& files() const { return files_; }

 private:
  std::vector<std::string> files_;
};

}  // namespace win32::exclusive
