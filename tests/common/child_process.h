// A program run as a child process with its standard output captured: what the end-to-end tests
// and the scan benchmark use to run quorvant-report and modemsim from the outside, exactly as a
// script would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
 public:
  // Starts `program` with `arguments` (argv[1]...), the parent's environment plus `environment`
  // (which overrides). Standard output goes to a pipe read through the members below; standard
  // error stays the parent's, so a failing child's complaint shows in the test log, unless
  // `error_file` names a file to create for it (a test that checks what the child says there).
  // Throws std::runtime_error when the child cannot be started.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {},
               const std::string& error_file = {});
  // Kills a child that is still running (SIGKILL) and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // One line of the child's output without its line break, or nullopt when `timeout` passes or
  // the output ends first.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Everything the child writes until it closes its output, then its exit status: the code it
  // returned, or -n when signal n killed it (so a program that handles a signal and exits with
  // 128 + n is told from one the signal killed). nullopt when `timeout` passes first; the child
  // is then killed.
  std::optional<int> finish(std::chrono::milliseconds timeout, std::string* output = nullptr);
  // Sends a signal (SIGTERM, SIGINT) to the child.
  void signal(int number) const;

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);  // false: deadline passed or EOF
  std::optional<int> reap(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int output_fd_ = -1;
  bool output_ended_ = false;
  std::string buffered_;
  std::optional<int> status_;
};
