/*
 * Starts a peer program with fork and exec and follows it from outside until it is reaped. The
 * constructor leaves the parent with the read end of a pipe, from which read_line cuts lines,
 * keeping surplus bytes in pending_. pid_ is shared state: once reap has collected the child it
 * becomes -1, and CPU readings then come from final_cpu_ns_ instead of the process clock. The
 * destructor asks the peer to end, then forces it.
 */
#include "PeerProcess.h"

#include "ProcessTasks.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace bench {

namespace {

// The pointers refer into `strings`, which must outlive the result and stay unchanged. The closing
// null is how execve finds the end.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) {
    out.push_back(s.data());
  }
  out.push_back(nullptr);
  return out;
}

std::int64_t timeval_ns(const timeval& tv) {
  return std::int64_t{tv.tv_sec} * 1'000'000'000 + std::int64_t{tv.tv_usec} * 1000;
}

}  // namespace

PeerProcess::PeerProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment,
                         const std::string& stderr_path) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    env.emplace_back(*e);
  }
  env.insert(env.end(), environment.begin(), environment.end());
  // Both arrays are built before the fork, because the child must not allocate memory.
  std::vector<char*> c_args = c_strings(args);
  std::vector<char*> c_env = c_strings(env);

  std::array<int, 2> pipe_fds{};
  // Close-on-exec drops the original descriptors in the peer, while the dup2 copies on its
  // standard streams stay open.
  if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
  const int err = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::setsid();
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    if (err >= 0) {
      ::dup2(err, STDERR_FILENO);
    }
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) {
      ::dup2(null_in, STDIN_FILENO);
    }
    ::execve(c_args[0], c_args.data(), c_env.data());
    ::_exit(127);
  }
  // The close calls below may overwrite fork's errno. The parent must give up its write end, or
  // read_line would never see the end of the output.
  const int saved = errno;
  ::close(pipe_fds[1]);
  if (err >= 0) {
    ::close(err);
  }
  if (pid_ < 0) {
    ::close(pipe_fds[0]);
    throw std::runtime_error(std::string("fork: ") + std::strerror(saved));
  }
  out_ = pipe_fds[0];
  have_cpu_clock_ = ::clock_getcpuclockid(pid_, &cpu_clock_) == 0;
}

PeerProcess::~PeerProcess() {
  if (pid_ > 0 && !reap(false)) {
    ::kill(pid_, SIGTERM);
    // Up to 200 tries 10 ms apart give the peer about 2 s to end on SIGTERM.
    for (int i = 0; i < 200 && !reap(false); ++i) {
      ::usleep(10'000);
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      reap(true);
    }
  }
  if (out_ >= 0) {
    ::close(out_);
  }
}

bool PeerProcess::reap(bool wait) {
  if (pid_ <= 0) {
    return true;
  }
  int status = 0;
  rusage usage{};
  const pid_t r = ::wait4(pid_, &status, wait ? 0 : WNOHANG, &usage);
  if (r == pid_) {
    // Kept before pid_ is cleared, since the kernel hands out this usage once, with the reaping.
    // Clearing pid_ keeps later calls from signalling or waiting for a number that may be reused.
    final_cpu_ns_ = timeval_ns(usage.ru_utime) + timeval_ns(usage.ru_stime);
    pid_ = -1;
    return true;
  }
  return false;
}

std::optional<std::string> PeerProcess::read_line(Clock::time_point deadline) {
  for (;;) {
    // A complete line already buffered is returned even when the deadline has passed.
    const auto newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) {
      return std::nullopt;
    }
    pollfd pfd{out_, POLLIN, 0};
    // `left` is cut to whole milliseconds, so 0.4 ms becomes 0; adding one makes poll sleep
    // instead of spinning.
    const int n = ::poll(&pfd, 1, static_cast<int>(left) + 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return std::nullopt;
    }
    std::array<char, 4096> buffer{};
    const ssize_t got = ::read(out_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // Zero means the peer closed its output; an unfinished last line stays in pending_ and is not
    // returned.
    if (got <= 0) {
      return std::nullopt;
    }
    pending_.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

std::int64_t PeerProcess::cpu_ns() {
  if (final_cpu_ns_) {
    return *final_cpu_ns_;
  }
  timespec ts{};
  if (have_cpu_clock_ && ::clock_gettime(cpu_clock_, &ts) == 0) {
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
  }
  // The clock goes with the process: it has exited, and its total comes with the reaping.
  if (reap(true) && final_cpu_ns_) {
    return *final_cpu_ns_;
  }
  return 0;
}

std::int64_t PeerProcess::context_switches() const {
  const std::string process = std::to_string(pid_);
  std::int64_t total = 0;
  for (const std::string& task : process_tasks(process)) {
    // A thread that ended since the listing has no file to open and adds nothing.
    std::ifstream status("/proc/" + process + "/task/" + task + "/status");
    std::string key;
    while (status >> key) {
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        std::int64_t n = 0;
        status >> n;
        total += n;
      }
    }
  }
  return total;
}

int PeerProcess::thread_count() const {
  return static_cast<int>(process_tasks(std::to_string(pid_)).size());
}

}  // namespace bench
