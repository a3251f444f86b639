/*
 * Runs modemsim as a child process whose standard output comes back through a pipe. The
 * constructor builds the arguments, spawns the child and blocks in wait_ready until enough lines
 * have arrived. stop ends and reaps the child and closes the pipe, both for the destructor and for
 * a child that does not get ready.
 */
#include "ModemSimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace stress {

ModemSimProcess::ModemSimProcess(const std::string& map_folder,
                                 const std::map<std::string, std::string>& ports) {
  std::vector<std::string> args = {QUORVANT_MODEMSIM, "--ports", map_folder};
  for (const auto& [com, profile] : ports) {
    args.push_back(com + "=" + profile);
  }
  // These pointers lead into the strings of args, so args must not change before posix_spawn
  // returns.
  std::vector<char*> argv;
  for (std::string& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  std::array<int, 2> pipe_fds{};
  if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends close on exec, but the copy made here does not, so the child keeps just its
  // standard output. Once the parent closes its own write end, a child that exits makes read
  // return 0.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  out_ = pipe_fds[0];
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("modemsim did not start");
  }
  try {
    wait_ready(ports.size());
  } catch (...) {
    // A constructor that throws gets no destructor call, so the child and the pipe are released
    // here.
    stop();
    throw;
  }
}

// One line per port when all are ready: "COMn /dev/pts/N profile".
void ModemSimProcess::wait_ready(std::size_t ports) {
  std::size_t lines = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (lines < ports) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd pfd{out_, POLLIN, 0};
    if (left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0) {
      throw std::runtime_error("modemsim did not get its ports ready");
    }
    std::array<char, 512> buffer{};
    const ssize_t n = ::read(out_, buffer.data(), buffer.size());
    if (n <= 0) {
      throw std::runtime_error("modemsim ended before its ports were ready");
    }
    for (ssize_t i = 0; i < n; ++i) {
      // Newlines are counted, not reads, since one read may carry several lines or part of one:
      // for four ports, reads with 3 and 1 newlines end the wait.
      lines += buffer[static_cast<std::size_t>(i)] == '\n' ? 1 : 0;
    }
  }
}

ModemSimProcess::~ModemSimProcess() {
  stop();
}

void ModemSimProcess::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (out_ >= 0) {
    ::close(out_);
    out_ = -1;
  }
}

}  // namespace stress
