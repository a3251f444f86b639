// System calls of the exclusive-use part of the layer: the UUCP lock files other serial programs
// leave in the lock folder, and what /proc tells of the processes that have a device open. Each
// wrapper retries on EINTR where the call can be interrupted and reports failure as the call's
// name with errno.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "posix/system.h"

namespace win32::sys {

// ---- Lock files -----------------------------------------------------------------------------
// Creates `path` exclusively (O_EXCL) with `text` in it, mode 0644; EEXIST when something is
// there. Left half written when the write fails, so the caller removes it. Its open is the call
// "open(lock file)".
Status create_file_with(const std::string& path, const std::string& text);
// link(2): another name for `from`; EEXIST when `to` is taken. The atomic step of taking a lock.
Status link_path(const std::string& from, const std::string& to);
// unlink(2); ENOENT when nothing was there.
Status unlink_path(const std::string& path);
// Up to `limit` bytes at the start of a file (a lock file is eleven).
// `call` is the name its open is reported (and faulted) by, apart from the devices' "open".
Result<std::string> read_small_file(const std::string& path, std::size_t limit,
                                    std::string_view call);

// ---- Processes ------------------------------------------------------------------------------
// kill(pid, 0): whether a process with that id exists. EPERM means it does, under another user.
Status probe_process(pid_t pid);

// The ids in /proc, the processes this system shows (an empty list when /proc cannot be read).
Result<std::vector<pid_t>> process_ids();
// The descriptor numbers in /proc/<pid>/fd; EACCES for another user's process.
Result<std::vector<int>> process_descriptors(pid_t pid);
// stat(2) of /proc/<pid>/fd/<fd>: the device number (st_rdev) of what the descriptor has open,
// when that is a character device; nullopt for anything else.
Result<std::optional<dev_t>> descriptor_device(pid_t pid, int fd);
// The "tty-index:" of /proc/<pid>/fdinfo/<fd>: the pseudo-terminal a master descriptor serves;
// nullopt for a descriptor that is no master.
Result<std::optional<unsigned>> descriptor_pty_index(pid_t pid, int fd);
// /proc/<pid>/comm: the program's name as the kernel keeps it (up to 15 characters).
Result<std::string> process_name(pid_t pid);

// readlink(2): where a symbolic link points, as written in it.
Result<std::string> read_link(const std::string& path);

// stat(2) of a path, following links: its device number when it is a character device.
Result<std::optional<dev_t>> path_device(const std::string& path);

// ---- Permissions ----------------------------------------------------------------------------
// access(2) with R_OK, W_OK...: the kernel's own answer to whether this user may, for this user's
// real ids.
Status check_access(const std::string& path, int mode);
// The group a path (followed through links) belongs to, by name; its number when the group has
// no name.
Result<std::string> path_group(const std::string& path);

}  // namespace win32::sys
