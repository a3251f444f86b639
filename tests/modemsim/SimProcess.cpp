/*
 * Starts the simulator executable with its output on a pipe and follows it against deadlines.
 * Spawn forks and hands back the pid and the read ends of the pipes, which its caller must close;
 * Reap collects the exit. A SimProcess keeps its child running once the first lines have come,
 * while Run captures both streams of a short-lived one. CpuTicks stands apart and reads a
 * process's CPU time from /proc.
 */
#include "SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

struct Child {
  pid_t pid;
  int out;
  int err;
};

// With capture_err false the child writes its messages to the test's own standard error.
Child Spawn(const std::vector<std::string>& arguments, bool capture_err) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  std::vector<std::string> owned{MODEMSIM_EXECUTABLE};
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  // execv wants writable char pointers with a null at the end. They point into owned, which must
  // not change from here on.
  std::vector<char*> argv;
  for (std::string& argument : owned) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error("fork");
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Had the parent died before prctl took effect, the death signal would not come; a changed
    // parent pid shows this and the child quits.
    if (::getppid() != parent) {
      ::_exit(127);
    }
    ::dup2(out[1], 1);
    if (capture_err) {
      ::dup2(err[1], 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent's write ends are closed by now; left open, they would keep reads from reaching end
  // of file when the child exits.
  return Child{pid, out[0], err[0]};
}

// Reads what fd has until it is closed or the deadline passes.
std::string Drain(int fd, Clock::time_point deadline) {
  std::string text;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return text;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// Waits for the child's end until the deadline; its exit code, or -1.
int Reap(pid_t pid, Clock::time_point deadline) {
  // waitpid has no timeout, so this asks without blocking and sleeps 5 ms between tries. The child
  // is checked before the clock, so a deadline already spent still gets one try. An end by signal
  // gives -1 too.
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (done < 0 || Clock::now() >= deadline) {
      return -1;
    }
    ::usleep(5000);
  }
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "modemsim-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

SimProcess::SimProcess(const std::vector<std::string>& arguments, int ready_lines,
                       std::chrono::milliseconds deadline)
    : wanted_(ready_lines) {
  const auto start = Clock::now();
  const Child child = Spawn(arguments, false);
  pid_ = child.pid;
  out_fd_ = child.out;
  ::close(child.err);
  std::string pending;
  const auto until = start + deadline;
  while (static_cast<int>(lines_.size()) < wanted_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) {
      break;
    }
    pollfd p{out_fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char buffer[512];
    const ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    // Bytes after the last newline wait in pending: reads of "a\nb" and "c\n" give the lines a and
    // bc. Extra lines from the same read are kept too.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  startup_ = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

SimProcess::~SimProcess() {
  if (pid_ > 0 && Stop(SIGTERM) < 0) {
    ::kill(pid_, SIGKILL);
    Reap(pid_, Clock::now() + std::chrono::seconds(5));
  }
  if (out_fd_ >= 0) {
    ::close(out_fd_);
  }
}

int SimProcess::Stop(int signal) {
  if (pid_ <= 0) {
    return -1;
  }
  ::kill(pid_, signal);
  const int code = Reap(pid_, Clock::now() + std::chrono::seconds(10));
  // A child that is still there keeps its pid, so Stop can be called again; otherwise -1 makes
  // further calls return at once.
  if (code >= 0 || ::kill(pid_, 0) != 0) {
    pid_ = -1;
  }
  return code;
}

RunResult SimProcess::Run(const std::vector<std::string>& arguments,
                          std::chrono::milliseconds deadline) {
  // One deadline covers both reads and the wait for the exit, so they share the time.
  const auto until = Clock::now() + deadline;
  const Child child = Spawn(arguments, true);
  RunResult result;
  result.out = Drain(child.out, until);
  result.err = Drain(child.err, until);
  ::close(child.out);
  ::close(child.err);
  result.exit_code = Reap(child.pid, until);
  if (result.exit_code < 0) {
    ::kill(child.pid, SIGKILL);
    Reap(child.pid, Clock::now() + std::chrono::seconds(5));
  }
  return result;
}

long CpuTicks(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  char buffer[1024];
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) {
    return -1;
  }
  const std::string text(buffer, static_cast<std::size_t>(n));
  // The command name is in parentheses and may hold blanks: count fields after its end.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) {
    return -1;
  }
  // Skips the parenthesis and the blank after it: "7 (a b) S 1" leaves "S 1", so the first word
  // read is field 3.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  // Fields from 3 (state) on; utime and stime are fields 14 and 15.
  for (int number = 3; number <= 15 && (fields >> field); ++number) {
    if (number == 14) {
      utime = std::stol(field);
    } else if (number == 15) {
      stime = std::stol(field);
    }
  }
  return utime + stime;
}
