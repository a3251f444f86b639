/*
 * Wraps the file, directory and signal calls behind lock files and /proc look-ups, handing back
 * either a value or the call's name with errno. Files are opened through open_named, which reports
 * the open under the name its caller chose, and are then read or written in loops over read_some
 * and write_some. The /proc look-ups build a path with proc_path and pass it to numbers_in,
 * device_of or read_small_file. Nothing is remembered between calls, so a process may end between
 * the listing of its descriptors and a question about one of them; the later call then fails with
 * an errno of its own.
 */
#include "posix/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "posix/fault_point.h"
#include "posix/terminal.h"

namespace win32::sys {
namespace {

// Lets a unique_ptr own the stream, so that it is closed on each way out of numbers_in, an
// exception from push_back included.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The numeric names of a /proc folder's entries.
template <class Number>
Result<std::vector<Number>> numbers_in(const std::string& folder, std::string_view call) {
  // Filled in by the lambda below. An armed fault skips the lambda and leaves this null, but that
  // path returns before the pointer is used.
  DIR* opened = nullptr;
  // opendir's failure is a null pointer, so the fault point wraps a call that says it in -1.
  if (call_or_fault(call, [&] { return (opened = ::opendir(folder.c_str())) ? 0 : -1; }) != 0)
    return Result<std::vector<Number>>::failure(call, errno);
  std::unique_ptr<DIR, DirCloser> dir(opened);
  std::vector<Number> numbers;
  while (const dirent* entry = ::readdir(dir.get())) {
    char* end = nullptr;
    const long value = std::strtol(entry->d_name, &end, 10);
    // Takes names that are one whole number: "42" passes, "self" and ".." have no digits to start
    // with, and "4x" leaves a tail behind the number.
    if (end != entry->d_name && *end == '\0' && value >= 0)
      numbers.push_back(static_cast<Number>(value));
  }
  return numbers;
}

Result<std::optional<dev_t>> device_of(const std::string& path, std::string_view call) {
  struct stat st {};
  if (call_or_fault(call, [&] { return ::stat(path.c_str(), &st); }) != 0)
    return Result<std::optional<dev_t>>::failure(call, errno);
  // An empty optional is a success: the path could be examined and is no character device. st_rdev
  // is the device the node stands for, whereas st_dev would be the file system holding the node.
  if (!S_ISCHR(st.st_mode))
    return std::optional<dev_t>();
  return std::optional<dev_t>(st.st_rdev);
}

std::string proc_path(pid_t pid, std::string_view rest) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(rest);
}

}  // namespace

// open(2) under a name of its own, so that a fault armed for the devices' "open" never meets it.
Result<int> open_named(std::string_view call, const std::string& path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = call_or_fault(call, [&] { return ::open(path.c_str(), flags, mode); });
    if (fd >= 0)
      return fd;
    if (errno != EINTR)
      return Result<int>::failure(call, errno);
  }
}

Status create_file_with(const std::string& path, const std::string& text) {
  auto fd = open_named("open(lock file)", path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (!fd)
    return Status::failure(fd.call(), fd.error());
  std::size_t written = 0;
  // A failed write is kept here instead of being returned at once, so that the descriptor is
  // closed on that path too.
  Status result = Unit{};
  // write may take part of the text: if 4 of 11 bytes go out, the next round starts at offset 4
  // with 7 left.
  while (written < text.size()) {
    auto n = write_some(fd.value(), text.data() + written, text.size() - written);
    if (!n) {
      result = Status::failure(n.call(), n.error());
      break;
    }
    written += n.value();
  }
  ignore_result(close_fd(fd.value()), "what was written is in the file whether close fails or not");
  return result;
}

Status link_path(const std::string& from, const std::string& to) {
  if (call_or_fault("link", [&] { return ::link(from.c_str(), to.c_str()); }) != 0)
    return Status::failure("link", errno);
  return Unit{};
}

Status unlink_path(const std::string& path) {
  if (call_or_fault("unlink", [&] { return ::unlink(path.c_str()); }) != 0)
    return Status::failure("unlink", errno);
  return Unit{};
}

Result<std::string> read_small_file(const std::string& path, std::size_t limit,
                                    std::string_view call) {
  // O_NOFOLLOW refuses a path whose last part is a symbolic link, and O_NONBLOCK keeps the open
  // from hanging on a FIFO that has no writer.
  auto fd = open_named(call, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (!fd)
    return Result<std::string>::failure(fd.call(), fd.error());
  std::string text(limit, '\0');
  std::size_t got = 0;
  Result<std::string> result = std::string();
  // One read may return less than the file holds, so reading goes on to the end of the file or to
  // the limit. A longer file is cut at the limit without an error.
  while (got < limit) {
    auto n = read_some(fd.value(), text.data() + got, limit - got);
    if (!n) {
      result = Result<std::string>::failure(n.call(), n.error());
      break;
    }
    if (n.value() == 0)
      break;
    got += n.value();
  }
  ignore_result(close_fd(fd.value()), "a descriptor only read from loses nothing");
  if (!result)
    return result;
  text.resize(got);
  return text;
}

Status probe_process(pid_t pid) {
  if (call_or_fault("kill", [&] { return ::kill(pid, 0); }) != 0)
    return Status::failure("kill", errno);
  return Unit{};
}

Result<std::vector<pid_t>> process_ids() {
  return numbers_in<pid_t>("/proc", "opendir(/proc)");
}

Result<std::vector<int>> process_descriptors(pid_t pid) {
  return numbers_in<int>(proc_path(pid, "fd"), "opendir(/proc/pid/fd)");
}

Result<std::optional<dev_t>> descriptor_device(pid_t pid, int fd) {
  return device_of(proc_path(pid, "fd/" + std::to_string(fd)), "stat(/proc/pid/fd)");
}

Result<std::optional<unsigned>> descriptor_pty_index(pid_t pid, int fd) {
  auto info = read_small_file(proc_path(pid, "fdinfo/" + std::to_string(fd)), 4096, "open(/proc)");
  if (!info)
    return Result<std::optional<unsigned>>::failure(info.call(), info.error());
  constexpr std::string_view kKey = "tty-index:";
  const std::string& text = info.value();
  const std::size_t at = text.find(kKey);
  // The key has to start a line. In "pos:\t0\ntty-index:\t3\n" it is found at 7, just behind a
  // newline, and strtoul skips the tab and gives 3.
  if (at == std::string::npos || (at != 0 && text[at - 1] != '\n'))
    return std::optional<unsigned>();
  return std::optional<unsigned>(
      static_cast<unsigned>(std::strtoul(text.c_str() + at + kKey.size(), nullptr, 10)));
}

Result<std::string> process_name(pid_t pid) {
  auto name = read_small_file(proc_path(pid, "comm"), 64, "open(/proc)");
  // The kernel ends comm with a newline that is no part of the name. A failed read is passed on as
  // it is.
  if (name && !name.value().empty() && name.value().back() == '\n')
    name.value().pop_back();
  return name;
}

Result<std::string> read_link(const std::string& path) {
  std::string target(4096, '\0');
  const ssize_t n = call_or_fault(
      "readlink", [&] { return ::readlink(path.c_str(), target.data(), target.size()); });
  if (n < 0)
    return Result<std::string>::failure("readlink", errno);
  // readlink reports a length and writes no terminating zero, so the string is cut to that length.
  target.resize(static_cast<std::size_t>(n));
  return target;
}

Result<std::optional<dev_t>> path_device(const std::string& path) {
  return device_of(path, "stat");
}

Status check_access(const std::string& path, int mode) {
  if (call_or_fault("access", [&] { return ::access(path.c_str(), mode); }) != 0)
    return Status::failure("access", errno);
  return Unit{};
}

Result<std::string> path_group(const std::string& path) {
  struct stat st {};
  if (call_or_fault("stat", [&] { return ::stat(path.c_str(), &st); }) != 0)
    return Result<std::string>::failure("stat", errno);
  group entry{};
  group* found = nullptr;
  std::string buffer(4096, '\0');
  // getgrgid_r returns 0 with a null `found` when no group has the id; that case and a failed
  // look-up both fall through to the number, such as "1234". gr_name points into `buffer`, so it
  // is copied into a string before the buffer goes.
  if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr)
    return std::string(found->gr_name);
  return std::to_string(st.st_gid);
}

}  // namespace win32::sys
