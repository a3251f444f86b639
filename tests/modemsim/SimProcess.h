#pragma once
// The built modemsim as a child process of a test, on a private port map folder. Every wait has a
// deadline; the child is bound to the test's life (it gets SIGTERM if the test process dies).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int exit_code = -1;  // -1 when it did not end in time or ended by a signal
  std::string out;
  std::string err;
};

class SimProcess {
 public:
  // Starts modemsim with `arguments` and waits up to `deadline` for `ready_lines` lines on its
  // standard output. ready() tells whether they came.
  SimProcess(const std::vector<std::string>& arguments, int ready_lines,
             std::chrono::milliseconds deadline = std::chrono::seconds(10));
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool ready() const { return static_cast<int>(lines_.size()) >= wanted_; }
  const std::vector<std::string>& lines() const { return lines_; }
  pid_t pid() const { return pid_; }
  // How long the ready lines took, from the start of the child.
  std::chrono::microseconds startup_time() const { return startup_; }

  // Sends `signal` and waits for the exit; the exit code, or -1 if it did not end in time.
  int Stop(int signal);

  // Runs modemsim to its end (for arguments it must refuse or answer at once).
  static RunResult Run(const std::vector<std::string>& arguments,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10));

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int wanted_ = 0;
  std::vector<std::string> lines_;
  std::chrono::microseconds startup_{0};
};

// The CPU time (user + system) a process has used so far, in clock ticks, from /proc.
long CpuTicks(pid_t pid);
