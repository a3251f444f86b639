// Figures of the serial port engine over a pseudo-terminal pair, through the Win32 calls only:
//   throughput  bytes/s of overlapped ReadFile and WriteFile in 2048-byte requests, each way
//   delivery    last byte in -> read completed, with a 250 ms interval time-out: the excess
//               over 250 ms (median and worst of the rounds; target: median under 2 ms)
//   idle        CPU used by the whole process while one thread has a read and an event wait
//               pending on an open, idle port (target: 0 within measurement)
//   hung up     CPU used by the process in the second after the far end closed under a
//               pending read, and how long the read took to fail (no spinning: target 0)
// Usage: serial_port_bench [idle seconds, default 10]
// The port is reached through a private COM port map; no machine port is touched.
#include <windows.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_pty.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The size of each read and write request. Throughput counts its writes in whole requests, so its
// total has to be a multiple of this.
constexpr DWORD kRequest = 2048;

using bench::Pty;

// Has to exist before open_com1(), since the constructor sets QUORVANT_PORTS. The destructor
// removes the folder but leaves the variable set, so a later open needs a new Map.
struct Map {
  std::string folder;
  explicit Map(const std::string& target) {
    char pattern[] = "/tmp/quorvant-bench-XXXXXX";
    folder = ::mkdtemp(pattern);
    // COM1 leads to the target; COM2 to COM9 get links to a path that is not meant to exist, which
    // keeps those names off the machine's own ports.
    for (int n = 1; n <= 9; ++n) {
      const std::string link = folder + "/COM" + std::to_string(n);
      (void)::symlink(n == 1 ? target.c_str() : "/nonexistent/quorvant-port", link.c_str());
    }
    ::setenv("QUORVANT_PORTS", folder.c_str(), 1);
  }
  ~Map() {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
};

HANDLE open_com1() {
  HANDLE port = CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open COM1: %u\n", GetLastError());
    std::exit(1);
  }
  // Reads the current settings first, so that only the baud rate changes when they are written
  // back.
  DCB dcb{};
  GetCommState(port, &dcb);
  dcb.BaudRate = CBR_115200;
  SetCommState(port, &dcb);
  return port;
}

// Turns an overlapped call into a blocking one. Call it with the result of ReadFile or WriteFile
// directly, because GetLastError() must still be that call's. As n is a reference, it holds the
// count whether the request finished at once or later. On false the last error is left for the
// caller to print.
bool wait_done(HANDLE port, OVERLAPPED& o, BOOL started, DWORD& n) {
  if (started)
    return true;
  if (GetLastError() != ERROR_IO_PENDING)
    return false;
  return GetOverlappedResult(port, &o, &n, TRUE) != FALSE;
}

// Decimal megabytes, not MiB: 33554432 bytes in 0.5 s give 67.1.
double mb_per_s(std::size_t bytes, Clock::duration d) {
  return static_cast<double>(bytes) / std::chrono::duration<double>(d).count() / 1e6;
}

void throughput(HANDLE port, const Pty& pty, std::size_t total) {
  // One manual-reset event serves every request here, because each request is finished before the
  // next starts.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<char> block(kRequest, 'x');

  // Port -> far end: overlapped 2048-byte writes, the far end drains.
  std::thread drain([&] {
    std::vector<char> sink(65536);
    std::size_t got = 0;
    while (got < total) {
      const ssize_t n = ::read(pty.master, sink.data(), sink.size());
      if (n <= 0)
        break;
      got += static_cast<std::size_t>(n);
    }
  });
  auto start = Clock::now();
  for (std::size_t sent = 0; sent < total; sent += kRequest) {
    OVERLAPPED o{};
    o.hEvent = event;
    DWORD n = 0;
    if (!wait_done(port, o, WriteFile(port, block.data(), kRequest, &n, &o), n)) {
      std::fprintf(stderr, "write failed: %u\n", GetLastError());
      std::exit(1);
    }
  }
  // The clock stops only once the far end has read everything, so bytes still buffered in the
  // terminal do not count as written.
  drain.join();
  const auto write_time = Clock::now() - start;

  // Far end -> port: overlapped 2048-byte reads (a full buffer ends each).
  COMMTIMEOUTS t{250, 0, 0, 0, 0};
  // Only the interval is set: a read waits without limit for its first byte, then ends when the
  // buffer is full or 250 ms pass without another byte.
  SetCommTimeouts(port, &t);
  std::thread feed([&] {
    std::vector<char> chunk(65536, 'y');
    std::size_t sent = 0;
    while (sent < total) {
      // The master may take less than was offered, so the loop advances by what write() returned.
      const ssize_t n = ::write(pty.master, chunk.data(), std::min(chunk.size(), total - sent));
      if (n <= 0)
        break;
      sent += static_cast<std::size_t>(n);
    }
  });
  start = Clock::now();
  std::size_t received = 0;
  while (received < total) {
    OVERLAPPED o{};
    o.hEvent = event;
    DWORD n = 0;
    if (!wait_done(port, o, ReadFile(port, block.data(), kRequest, &n, &o), n)) {
      std::fprintf(stderr, "read failed: %u\n", GetLastError());
      std::exit(1);
    }
    received += n;
  }
  // Taken before the join: with all the bytes received, the feeder has nothing left to send.
  const auto read_time = Clock::now() - start;
  feed.join();
  CloseHandle(event);
  std::printf("throughput  WriteFile 2048-byte requests: %8.1f MB/s  (%zu bytes)\n",
              mb_per_s(total, write_time), total);
  std::printf("throughput  ReadFile  2048-byte requests: %8.1f MB/s  (%zu bytes)\n",
              mb_per_s(total, read_time), total);
}

void delivery(HANDLE port, const Pty& pty, int rounds) {
  COMMTIMEOUTS t{250, 0, 0, 0, 0};
  SetCommTimeouts(port, &t);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<double> excess;
  char buffer[kRequest];
  for (int i = 0; i < rounds; ++i) {
    OVERLAPPED o{};
    o.hEvent = event;
    DWORD n = 0;
    const BOOL started = ReadFile(port, buffer, kRequest, &n, &o);
    // A round counts only if the read is pending before the bytes are sent; one that completed or
    // failed at once is dropped.
    if (started || GetLastError() != ERROR_IO_PENDING)
      continue;
    // Lets the read settle into its wait. The four bytes sent next cannot fill the buffer, so the
    // interval time-out has to end it.
    std::this_thread::sleep_for(20ms);
    (void)::write(pty.master, "OK\r\n", 4);
    const auto last_byte = Clock::now();
    GetOverlappedResult(port, &o, &n, TRUE);
    const auto done = Clock::now();
    // A read that completes 251.3 ms after the write returned gives an excess of 1.3 ms.
    excess.push_back(std::chrono::duration<double, std::milli>(done - last_byte).count() - 250.0);
  }
  CloseHandle(event);
  std::sort(excess.begin(), excess.end());
  if (excess.empty())
    return;
  // With 20 rounds the median is element 10 of the sorted list, the upper of the two middle
  // values.
  std::printf(
      "delivery    last byte -> read complete, 250 ms interval: excess median %.3f ms, "
      "min %.3f ms, max %.3f ms  (%zu rounds; target median < 2 ms)\n",
      excess[excess.size() / 2], excess.front(), excess.back(), excess.size());
}

double cpu_seconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The waiter thread issues both requests and sleeps on them while this thread sits in join(). It
// relies on the time-outs set by delivery(): with no byte arriving, the interval never starts and
// the read stays pending.
void idle(HANDLE port, int seconds) {
  SetCommMask(port, EV_RXCHAR | EV_ERR);
  HANDLE read_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE wait_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<double> waiter_cpu{0};
  std::atomic<bool> armed{false};
  std::thread waiter([&] {
    char buffer[kRequest];
    OVERLAPPED ro{}, wo{};
    ro.hEvent = read_event;
    wo.hEvent = wait_event;
    DWORD n = 0, word = 0;
    ReadFile(port, buffer, kRequest, &n, &ro);
    WaitCommEvent(port, &word, &wo);
    // Tells the main thread that both requests are issued, so their cost falls outside the process
    // figure.
    armed = true;
    HANDLE both[2] = {read_event, wait_event};
    // Returns when either event is set or the time is up; 10 seconds become 10000 ms.
    WaitForMultipleObjects(2, both, FALSE, static_cast<DWORD>(seconds) * 1000);
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // The thread CPU clock covers only the calling thread, so the waiter has to read it itself.
    waiter_cpu = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    // Aborts the pending read; clearing the mask then ends the pending WaitCommEvent.
    PurgeComm(port, PURGE_RXABORT);
    SetCommMask(port, 0);
  });
  while (!armed)
    std::this_thread::sleep_for(1ms);
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  waiter.join();
  ::getrusage(RUSAGE_SELF, &after);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  CloseHandle(read_event);
  CloseHandle(wait_event);
  std::printf(
      "idle        read + event wait pending for %.1f s: process CPU %.6f s, waiting "
      "thread CPU (all of its life) %.6f s, context switches %ld  (target 0)\n",
      wall, cpu_seconds(after) - cpu_seconds(before), waiter_cpu.load(),
      (after.ru_nvcsw - before.ru_nvcsw) + (after.ru_nivcsw - before.ru_nivcsw));
}

// Uses a pair and a map of its own because it destroys the far end. Its Map points COM1 at the new
// slave.
void hung_up() {
  Pty pty;
  Map map(pty.slave);
  HANDLE port = open_com1();
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED o{};
  o.hEvent = event;
  char buffer[kRequest];
  DWORD n = 0;
  ReadFile(port, buffer, kRequest, &n, &o);
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto closed = Clock::now();
  ::close(pty.master);
  // Keeps the destructor of Pty from closing the same descriptor number a second time.
  pty.master = -1;
  const BOOL ok = GetOverlappedResult(port, &o, &n, TRUE);
  // Saved at once, before later calls can change the last error.
  const DWORD error = GetLastError();
  const auto failed = Clock::now();
  std::this_thread::sleep_for(1s);
  ::getrusage(RUSAGE_SELF, &after);
  std::printf(
      "hung up     far end closed mid-read: read failed after %.3f ms with %u%s; process "
      "CPU over the next second %.6f s  (target 0)\n",
      std::chrono::duration<double, std::milli>(failed - closed).count(), error,
      ok ? " (but reported success)" : "", cpu_seconds(after) - cpu_seconds(before));
  CloseHandle(event);
  CloseHandle(port);
}

}  // namespace

int main(int argc, char** argv) {
  // A missing argument gives 10; text that is no number parses as 0 and is raised to 1.
  const int idle_seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  Pty pty;
  if (pty.slave.empty()) {
    std::fprintf(stderr, "no pseudo-terminal\n");
    return 1;
  }
  Map map(pty.slave);
  HANDLE port = open_com1();
  // 32 << 20 is 33554432 bytes, or 16384 whole requests, so the last read can end on a full buffer
  // without the 250 ms interval.
  throughput(port, pty, std::size_t{32} << 20);
  delivery(port, pty, 20);
  idle(port, idle_seconds);
  CloseHandle(port);
  hung_up();
  return 0;
}
