// What the many-ports benchmarks share: pseudo-terminal pairs whose far ends stream from a child
// process (so the streaming costs the measured process nothing), the process's CPU time and
// threads, and the row they print.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_pty.h"

namespace bench {

using Ptys = std::vector<std::unique_ptr<Pty>>;

// n pairs, or fewer when the system has no more.
inline Ptys make_ptys(std::size_t n) {
  Ptys ptys;
  for (std::size_t i = 0; i < n; ++i) {
    auto pty = std::make_unique<Pty>();
    if (pty->slave.empty())
      break;
    ptys.push_back(std::move(pty));
  }
  return ptys;
}

inline double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline std::size_t threads_now() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// Every far end streams from a child until stop_child(); called before the row makes threads.
inline pid_t stream_from_child(const Ptys& ptys) {
  const pid_t child = ::fork();
  if (child != 0)
    return child;
  std::vector<pollfd> fds;
  for (const auto& p : ptys)
    fds.push_back({p->master, POLLOUT, 0});
  char block[4096];
  for (std::size_t i = 0; i < sizeof block; ++i)
    block[i] = static_cast<char>('a' + i % 26);
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0)
      ::_exit(1);
    for (const auto& f : fds) {
      if (f.revents & POLLOUT)
        (void)::write(f.fd, block, sizeof block);
    }
  }
}

inline void stop_child(pid_t child) {
  if (child <= 0)
    return;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

inline void print_row(const char* who, std::size_t ports, double mib, double wall, double cpu,
                      std::size_t threads, std::size_t baseline) {
  std::printf("%-10s %3zu ports  %8.1f MiB/s  %7.4f CPU s/MiB  threads %4zu (+%zu)\n", who, ports,
              mib / wall, mib > 0 ? cpu / mib : 0.0, threads, threads - baseline);
  std::fflush(stdout);
}

}  // namespace bench
