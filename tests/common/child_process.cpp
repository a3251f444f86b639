#include "common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::string& error_file) {
  std::vector<std::string> env_strings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (environment.find(name) == environment.end()) {
      env_strings.push_back(text);
    }
  }
  for (const auto& [name, value] : environment) {
    env_strings.push_back(name + "=" + value);
  }
  std::vector<char*> env;
  for (std::string& text : env_strings) {
    env.push_back(text.data());
  }
  env.push_back(nullptr);

  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argv_strings) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  if (!error_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  const int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (error != 0) {
    close(pipe_fds[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
  }
  output_fd_ = pipe_fds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (output_fd_ >= 0) {
    close(output_fd_);
  }
}

bool ChildProcess::fill(Clock::time_point deadline) {
  if (output_ended_) {
    return false;
  }
  pollfd entry{output_fd_, POLLIN, 0};
  const int ready = poll(&entry, 1, remaining_ms(deadline));
  if (ready < 0 && errno == EINTR) {
    return true;
  }
  if (ready <= 0) {
    return false;
  }
  char chunk[4096];
  const ssize_t got = read(output_fd_, chunk, sizeof chunk);
  if (got < 0 && errno == EINTR) {
    return true;
  }
  if (got <= 0) {
    output_ended_ = true;
    return false;
  }
  buffered_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    if (!fill(deadline)) {
      return std::nullopt;
    }
  }
}

std::optional<int> ChildProcess::reap(Clock::time_point deadline) {
  // A pidfd becomes readable when the child has ended, so the wait needs no polling loop.
  const int pid_fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pid_fd >= 0) {
    pollfd entry{pid_fd, POLLIN, 0};
    while (poll(&entry, 1, remaining_ms(deadline)) < 0 && errno == EINTR) {
    }
    close(pid_fd);
  }
  int status = 0;
  pid_t done = -1;
  while ((done = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done != pid_) {
    return std::nullopt;
  }
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return status_;
}

std::optional<int> ChildProcess::finish(std::chrono::milliseconds timeout, std::string* output) {
  const auto deadline = Clock::now() + timeout;
  while (!output_ended_ && Clock::now() < deadline) {
    fill(deadline);
  }
  std::optional<int> status = output_ended_ ? reap(deadline) : std::nullopt;
  if (output != nullptr) {
    *output = buffered_;
  }
  buffered_.clear();
  if (!status) {
    kill(pid_, SIGKILL);
  }
  return status;
}

void ChildProcess::signal(int number) const {
  if (pid_ > 0 && !status_) {
    kill(pid_, number);
  }
}
