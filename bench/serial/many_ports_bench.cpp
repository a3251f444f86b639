// Figures of many ports open at once, each a TSerialLink on a pseudo-terminal pair whose far end
// streams from a child process (whose CPU is not counted):
//   rows    N = 1, 8, 64 ports: total MiB/s delivered to the OnReceiveData handlers, process CPU
//           seconds per MiB delivered, and the threads of the process while the ports are open
//           (target: 2 N + a constant: two workers a port and one reactor thread)
//   idle    CPU used by the process over the idle seconds with 8 ports open and nothing coming
//           (target: 0 within measurement)
// Usage: many_ports_bench [seconds per row, default 3] [idle seconds, default 10]
// TSerialLink names COM1..COM8; the ports beyond eight are reached by giving each group of eight
// its own private COM port map, set just before its StartComm. No machine port is touched.
#include <windows.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/SerialLink.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
      return;
    slave = ::ptsname(master);
  }
  ~Pty() {
    if (master >= 0)
      ::close(master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
};

// Groups of eight COM names, one folder each.
struct Maps {
  std::vector<std::string> folders;
  explicit Maps(const std::vector<std::unique_ptr<Pty>>& ptys) {
    for (std::size_t i = 0; i < ptys.size(); ++i) {
      if (i % 8 == 0) {
        char pattern[] = "/tmp/quorvant-bench-ports-XXXXXX";
        folders.emplace_back(::mkdtemp(pattern));
      }
      const std::string link = folders.back() + "/COM" + std::to_string(i % 8 + 1);
      (void)::symlink(ptys[i]->slave.c_str(), link.c_str());
    }
  }
  ~Maps() {
    std::error_code error;
    for (const auto& folder : folders)
      std::filesystem::remove_all(folder, error);
  }
};

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::size_t threads_now() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// The far ends, streaming from a child until it is stopped.
pid_t stream_from_child(const std::vector<std::unique_ptr<Pty>>& ptys) {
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

void pump_for(std::chrono::milliseconds span) {
  const auto end = Clock::now() + span;
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left) + 1, QS_ALLINPUT);
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

struct Opened {
  std::vector<std::unique_ptr<Pty>> ptys;
  std::unique_ptr<Maps> maps;
  std::vector<std::unique_ptr<TSerialLink>> links;
  std::size_t delivered = 0;
};

// Opens n ports; `stream` starts the far ends first (fork before any thread of the row).
bool open_ports(Opened& o, std::size_t n, bool stream, pid_t* child) {
  for (std::size_t i = 0; i < n; ++i) {
    o.ptys.push_back(std::make_unique<Pty>());
    if (o.ptys.back()->slave.empty())
      return false;
  }
  o.maps = std::make_unique<Maps>(o.ptys);
  if (stream)
    *child = stream_from_child(o.ptys);
  for (std::size_t i = 0; i < n; ++i) {
    ::setenv("QUORVANT_PORTS", o.maps->folders[i / 8].c_str(), 1);
    auto link = std::make_unique<TSerialLink>(nullptr);
    link->SetPort(static_cast<TPort>(tptOne + i % 8));
    link->SetBaudRate(tbr115200);
    link->SetOnReceiveData([&o](char*, WORD length) { o.delivered += length; });
    if (!link->StartComm()) {
      std::fprintf(stderr, "port %zu did not start\n", i);
      return false;
    }
    o.links.push_back(std::move(link));
  }
  return true;
}

void stop_child(pid_t child) {
  if (child <= 0)
    return;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

void streaming_row(std::size_t n, int seconds, std::size_t baseline_threads) {
  Opened o;
  pid_t child = -1;
  if (!open_ports(o, n, true, &child)) {
    stop_child(child);
    return;
  }
  pump_for(std::chrono::milliseconds(500));  // everything under way
  const std::size_t threads = threads_now();
  const std::size_t delivered_before = o.delivered;
  const double cpu_before = cpu_seconds();
  const auto start = Clock::now();
  pump_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = cpu_seconds() - cpu_before;
  const double mib = static_cast<double>(o.delivered - delivered_before) / (1024.0 * 1024.0);
  stop_child(child);
  for (auto& link : o.links)
    link->StopComm();
  std::printf("%3zu ports  %8.1f MiB/s  %7.4f CPU s/MiB  threads %4zu (%zu before: +%zu)\n", n,
              mib / wall, mib > 0 ? cpu / mib : 0.0, threads, baseline_threads,
              threads - baseline_threads);
}

void idle_row(std::size_t n, int seconds) {
  Opened o;
  if (!open_ports(o, n, false, nullptr))
    return;
  pump_for(std::chrono::milliseconds(200));
  const double cpu_before = cpu_seconds();
  pump_for(std::chrono::seconds(seconds));
  const double cpu = cpu_seconds() - cpu_before;
  std::printf("idle       %zu ports open for %d s: %.3f CPU s (threads %zu)\n", n, seconds, cpu,
              threads_now());
  for (auto& link : o.links)
    link->StopComm();
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int idle_seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const std::size_t baseline = threads_now();
  for (const std::size_t n : {1, 8, 64})
    streaming_row(n, seconds, baseline);
  idle_row(8, idle_seconds);
  return 0;
}
