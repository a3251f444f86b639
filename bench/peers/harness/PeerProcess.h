// One peer program run for one row: started in a session of its own (so a pseudo-terminal can
// never become its controlling terminal and a hang-up sends it no signal), its standard output
// read line by line with deadlines, its CPU time read from outside through the process's CPU
// clock, and killed and reaped when this object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class PeerProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // argv[0] is the program's path; `environment` entries ("NAME=value") are added to ours.
  // Standard error goes to `stderr_path`. Throws std::runtime_error when it cannot start.
  PeerProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
              const std::string& stderr_path);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // The next line the peer wrote, without its line break; nullopt on the deadline or when the
  // peer closed its output (exited).
  std::optional<std::string> read_line(Clock::time_point deadline);

  // CPU time (user + system, all threads, also those that have ended) the peer has used so far,
  // in nanoseconds. After the peer has exited, its final total.
  std::int64_t cpu_ns();

  // Context switches of the peer's live threads so far: each is a wake-up.
  std::int64_t context_switches() const;

  // Number of the peer's threads now.
  int thread_count() const;

 private:
  bool reap(bool wait);

  pid_t pid_ = -1;
  int out_ = -1;
  clockid_t cpu_clock_{};
  bool have_cpu_clock_ = false;
  std::optional<std::int64_t> final_cpu_ns_;
  std::string pending_;
};

}  // namespace bench
