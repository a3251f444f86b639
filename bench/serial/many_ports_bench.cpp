// Figures of many ports open at once, each a TSerialLink on a pseudo-terminal pair whose far end
// streams from a child process (whose CPU is not counted); many_ports_asio_bench plays the same
// rows with Boost.Asio, every port on one io_context:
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
#include "many_ports_common.h"

namespace {

using Clock = std::chrono::steady_clock;

// Groups of eight COM names, one folder each.
struct Maps {
  std::vector<std::string> folders;
  explicit Maps(const bench::Ptys& ptys) {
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
  bench::Ptys ptys;
  std::unique_ptr<Maps> maps;
  std::vector<std::unique_ptr<TSerialLink>> links;
  std::size_t delivered = 0;
  // Ports whose read worker gave up: on a message queue full at Windows' 10000 posted messages
  // (the owner's thread not keeping up with every port at once), as Windows does.
  std::size_t hangups = 0;
};

// Opens n ports; `stream` starts the far ends first (fork before any thread of the row).
bool open_ports(Opened& o, std::size_t n, bool stream, pid_t* child) {
  o.ptys = bench::make_ptys(n);
  if (o.ptys.size() != n)
    return false;
  o.maps = std::make_unique<Maps>(o.ptys);
  if (stream)
    *child = bench::stream_from_child(o.ptys);
  for (std::size_t i = 0; i < n; ++i) {
    ::setenv("QUORVANT_PORTS", o.maps->folders[i / 8].c_str(), 1);
    auto link = std::make_unique<TSerialLink>(nullptr);
    link->SetPort(static_cast<TPort>(tptOne + i % 8));
    link->SetBaudRate(tbr115200);
    link->SetOnReceiveData([&o](char*, WORD length) { o.delivered += length; });
    link->SetOnRequestHangup([&o](TObject*) { ++o.hangups; });
    if (!link->StartComm()) {
      std::fprintf(stderr, "port %zu did not start\n", i);
      return false;
    }
    o.links.push_back(std::move(link));
  }
  return true;
}

void streaming_row(std::size_t n, int seconds, std::size_t baseline_threads) {
  Opened o;
  pid_t child = -1;
  if (!open_ports(o, n, true, &child)) {
    bench::stop_child(child);
    return;
  }
  pump_for(std::chrono::milliseconds(500));  // everything under way
  const std::size_t threads = bench::threads_now();
  const std::size_t delivered_before = o.delivered;
  const double cpu_before = bench::cpu_seconds();
  const auto start = Clock::now();
  pump_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = bench::cpu_seconds() - cpu_before;
  const double mib = static_cast<double>(o.delivered - delivered_before) / (1024.0 * 1024.0);
  bench::stop_child(child);
  for (auto& link : o.links)
    link->StopComm();
  bench::print_row("TSerialLink", n, mib, wall, cpu, threads, baseline_threads);
  if (o.hangups != 0)
    std::printf("           %zu hang-up requests (a full message queue)\n", o.hangups);
}

void idle_row(std::size_t n, int seconds) {
  Opened o;
  if (!open_ports(o, n, false, nullptr))
    return;
  pump_for(std::chrono::milliseconds(200));
  const double cpu_before = bench::cpu_seconds();
  pump_for(std::chrono::seconds(seconds));
  const double cpu = bench::cpu_seconds() - cpu_before;
  std::printf("idle       %zu ports open for %d s: %.6f CPU s (threads %zu)\n", n, seconds, cpu,
              bench::threads_now());
  for (auto& link : o.links)
    link->StopComm();
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int idle_seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const std::size_t baseline = bench::threads_now();
  for (const std::size_t n : {1, 8, 64})
    streaming_row(n, seconds, baseline);
  idle_row(8, idle_seconds);
  return 0;
}
