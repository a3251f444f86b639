// What one call of the Win32 layer costs next to the POSIX or C++ operation under it, both
// measured in the same run: the layer's own overhead per call, call by call.
//
//   WaitForSingleObject(event, 0)          a shared_ptr copied out of a table under its mutex,
//                                            the object's mutex taken to look at its flag
//   GetOverlappedResult(..., FALSE) done   a mutex taken and released, the OVERLAPPED read
//   WaitForMultipleObjects, 3, one set     three shared_ptrs copied under the table's mutex, the
//                                            objects' mutexes taken in turn
//   SetEvent / ResetEvent, nobody waiting  each: a shared_ptr copied under the table's mutex, the
//                                            object's mutex taken to write its flag
//   PostMessageA to an awake thread        a mutex and a queue push, the same consumer popping
//   LocalAlloc(LPTR, 2049) + copy, freed   calloc + copy, freed on another thread the same way
//     on another thread
//   ReadFile completing at once (2048      write(2048) to the far end, then read() until 2048
//     bytes waiting)
//   ReadFile going pending                 read() returning EAGAIN
//
// Each pair runs five times; the table at the end gives the medians and the ratio, for
// information: speed is judged end to end (bench/run), not call by call.
// The two rows that hand work to a second thread (PostMessageA, the blocks) depend on where the
// scheduler puts the threads and, for calloc/free, on the state glibc's arenas are in, more than
// on anything either side does: their layer and floor runs alternate, eleven rounds of each in
// the same process, and the table gives the median of the eleven ratios beside the medians of
// the times.
// The port is a pseudo-terminal pair behind a private COM port map; no machine port is touched.
// Linux specifics are fine here: benchmarks are no part of the layer.
#include <windows.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kBlock = 2048;

// ---- Waits and events --------------------------------------------------------------------------

void BM_WaitForSingleObject_layer(benchmark::State& state) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  for (auto _ : state)
    benchmark::DoNotOptimize(WaitForSingleObject(event, 0));
  CloseHandle(event);
}
BENCHMARK(BM_WaitForSingleObject_layer);

// The least the layer's model costs for a call on handles: each object is found in a table of
// shared_ptrs under the table's mutex, and its state read or written under its own mutex.
struct FloorObject {
  std::mutex mutex;
  bool signalled = false;
};

class FloorTable {
 public:
  explicit FloorTable(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      slots_.push_back(std::make_shared<FloorObject>());
  }
  std::shared_ptr<FloorObject> find(std::size_t index) {
    std::lock_guard guard(mutex_);
    return slots_[index];
  }
  void find_all(std::span<std::shared_ptr<FloorObject>> out) {
    std::lock_guard guard(mutex_);
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = slots_[i];
  }
  static bool look(FloorObject& object) {
    std::lock_guard guard(object.mutex);
    return object.signalled;
  }
  static void write(FloorObject& object, bool signalled) {
    std::lock_guard guard(object.mutex);
    object.signalled = signalled;
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<FloorObject>> slots_;
};

void BM_WaitForSingleObject_floor(benchmark::State& state) {
  FloorTable table(1);
  FloorTable::write(*table.find(0), true);
  for (auto _ : state)
    benchmark::DoNotOptimize(FloorTable::look(*table.find(0)));
}
BENCHMARK(BM_WaitForSingleObject_floor);

void BM_WaitForMultipleObjects_layer(benchmark::State& state) {
  HANDLE events[3];
  for (int i = 0; i < 3; ++i)
    events[i] = CreateEventA(nullptr, TRUE, i == 2, nullptr);
  for (auto _ : state)
    benchmark::DoNotOptimize(WaitForMultipleObjects(3, events, FALSE, 0));
  for (HANDLE event : events)
    CloseHandle(event);
}
BENCHMARK(BM_WaitForMultipleObjects_layer);

void BM_WaitForMultipleObjects_floor(benchmark::State& state) {
  FloorTable table(3);
  FloorTable::write(*table.find(2), true);
  for (auto _ : state) {
    std::array<std::shared_ptr<FloorObject>, 3> objects;
    table.find_all(objects);
    int found = -1;
    for (int i = 0; i < 3 && found < 0; ++i) {
      if (FloorTable::look(*objects[i]))
        found = i;
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_WaitForMultipleObjects_floor);

void BM_SetResetEvent_layer(benchmark::State& state) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  for (auto _ : state) {
    SetEvent(event);
    ResetEvent(event);
  }
  state.SetItemsProcessed(2 * state.iterations());
  CloseHandle(event);
}
BENCHMARK(BM_SetResetEvent_layer);

void BM_SetResetEvent_floor(benchmark::State& state) {
  FloorTable table(1);
  for (auto _ : state) {
    FloorTable::write(*table.find(0), true);
    benchmark::ClobberMemory();
    FloorTable::write(*table.find(0), false);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_SetResetEvent_floor);

// ---- Posted messages ---------------------------------------------------------------------------

// The receiver never sleeps: it takes messages as fast as they come, as the owner's thread does
// while blocks arrive. A post the queue has no room for is retried (counted, never timed away).
void BM_PostMessageA_layer(benchmark::State& state) {
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "CallCostBenchWindow";
    RegisterClassA(&wc);
    HWND hwnd =
        CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    window = hwnd;
    MSG msg;
    while (!stop.load(std::memory_order_relaxed)) {
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      }
    }
    DestroyWindow(hwnd);
  });
  while (window.load() == nullptr)
    std::this_thread::yield();
  long retries = 0;
  for (auto _ : state) {
    while (!PostMessageA(window, WM_USER, 1, 2))
      ++retries;
  }
  stop = true;
  receiver.join();
  state.counters["retries"] = static_cast<double>(retries);
}

void BM_PostMessageA_floor(benchmark::State& state) {
  std::mutex mutex;
  std::deque<MSG> queue;
  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      for (;;) {
        std::lock_guard guard(mutex);
        if (queue.empty())
          break;
        benchmark::DoNotOptimize(queue.front());
        queue.pop_front();
      }
    }
  });
  for (auto _ : state) {
    MSG msg{};
    msg.message = WM_USER;
    std::lock_guard guard(mutex);
    queue.push_back(msg);
  }
  stop = true;
  receiver.join();
}

// ---- Blocks handed to another thread -----------------------------------------------------------

// A single-producer, single-consumer ring: the hand-over itself costs the same for both rows.
class Ring {
 public:
  void push(void* block) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    while (head - tail_.load(std::memory_order_acquire) == kSize)
      std::this_thread::yield();
    slots_[head % kSize] = block;
    head_.store(head + 1, std::memory_order_release);
  }
  void* pop(const std::atomic<bool>& stop) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    while (head_.load(std::memory_order_acquire) == tail) {
      if (stop.load(std::memory_order_acquire) && head_.load(std::memory_order_acquire) == tail)
        return nullptr;
    }
    void* block = slots_[tail % kSize];
    tail_.store(tail + 1, std::memory_order_release);
    return block;
  }

 private:
  static constexpr std::size_t kSize = 1024;
  void* slots_[kSize] = {};
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

template <class Allocate, class Free>
void blocks_across_threads(benchmark::State& state, Allocate allocate, Free release) {
  static const std::vector<char> payload(kBlock + 1, 'x');
  Ring ring;
  std::atomic<bool> stop{false};
  std::thread consumer([&] {
    while (void* block = ring.pop(stop))
      release(block);
  });
  for (auto _ : state) {
    void* block = allocate();
    std::memcpy(block, payload.data(), payload.size());
    ring.push(block);
  }
  stop = true;
  consumer.join();
}

void BM_LocalAllocFree_layer(benchmark::State& state) {
  blocks_across_threads(
      state, [] { return static_cast<void*>(LocalAlloc(LPTR, kBlock + 1)); },
      [](void* block) { LocalFree(block); });
}

void BM_LocalAllocFree_floor(benchmark::State& state) {
  blocks_across_threads(
      state, [] { return std::calloc(1, kBlock + 1); }, [](void* block) { std::free(block); });
}

// Registered from main(), round by round, layer then floor.
struct Alternating {
  const char* name;
  void (*layer)(benchmark::State&);
  void (*floor)(benchmark::State&);
};
constexpr Alternating kAlternating[] = {
    {"BM_PostMessageA", BM_PostMessageA_layer, BM_PostMessageA_floor},
    {"BM_LocalAllocFree", BM_LocalAllocFree_layer, BM_LocalAllocFree_floor},
};
constexpr int kRounds = 11;

void register_alternating() {
  for (const Alternating& pair : kAlternating) {
    for (int round = 0; round < kRounds; ++round) {
      const std::string suffix = "/round:" + std::to_string(round);
      benchmark::RegisterBenchmark((std::string(pair.name) + "_layer" + suffix).c_str(), pair.layer)
          ->Repetitions(1);
      benchmark::RegisterBenchmark((std::string(pair.name) + "_floor" + suffix).c_str(), pair.floor)
          ->Repetitions(1);
    }
  }
}

// ---- ReadFile on a pseudo-terminal -------------------------------------------------------------

struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      std::fprintf(stderr, "no pseudo-terminal\n");
      std::exit(1);
    }
    slave = ::ptsname(master);
  }
  ~Pty() { ::close(master); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
};

// COM1 is the slave of one pair; every other name points nowhere.
struct Map {
  std::string folder;
  explicit Map(const std::string& target) {
    char pattern[] = "/tmp/quorvant-callbench-XXXXXX";
    folder = ::mkdtemp(pattern);
    for (int n = 1; n <= 9; ++n) {
      const std::string link = folder + "/COM" + std::to_string(n);
      if (::symlink(n == 1 ? target.c_str() : "/nonexistent/quorvant-port", link.c_str()) != 0)
        std::exit(1);
    }
    ::setenv("QUORVANT_PORTS", folder.c_str(), 1);
  }
  ~Map() {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;
};

struct Port {
  Pty pty;
  Map map{pty.slave};
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);

  explicit Port(const COMMTIMEOUTS& timeouts) {
    handle = CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "cannot open COM1: %u\n", GetLastError());
      std::exit(1);
    }
    COMMTIMEOUTS t = timeouts;
    SetCommTimeouts(handle, &t);
  }
  ~Port() {
    CloseHandle(handle);
    CloseHandle(event);
  }
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
};

void write_block(int fd, const char* data) {
  std::size_t sent = 0;
  while (sent < kBlock) {
    const ssize_t n = ::write(fd, data + sent, kBlock - sent);
    if (n <= 0)
      std::exit(1);
    sent += static_cast<std::size_t>(n);
  }
}

// Reads return at once with what is there (ReadIntervalTimeout MAXDWORD, no totals).
constexpr COMMTIMEOUTS kReturnAtOnce{MAXDWORD, 0, 0, 0, 0};
// Reads return at once when bytes are there, and wait for the first byte otherwise.
constexpr COMMTIMEOUTS kFirstByte{MAXDWORD, MAXDWORD, 1000, 0, 0};
// A read waits for its bytes with no time-out at all: it goes pending.
constexpr COMMTIMEOUTS kWaitForever{0, 0, 0, 0, 0};

// Both rows time the read alone, once the 2048 bytes are waiting on the side that reads them:
// in the slave's input for read(), in the port's input queue (COMSTAT.cbInQue) for ReadFile.
void BM_ReadFileAtOnce_layer(benchmark::State& state) {
  Port port(kFirstByte);
  std::vector<char> out(kBlock, 'x');
  std::vector<char> in(kBlock);
  OVERLAPPED o{};
  o.hEvent = port.event;
  for (auto _ : state) {
    write_block(port.pty.master, out.data());
    COMSTAT stat{};
    DWORD errors = 0;
    do {
      ClearCommError(port.handle, &errors, &stat);
    } while (stat.cbInQue < kBlock);
    DWORD n = 0;
    const auto start = Clock::now();
    const BOOL done = ReadFile(port.handle, in.data(), kBlock, &n, &o);
    const auto end = Clock::now();
    if (!done || n != kBlock) {
      state.SkipWithError("ReadFile did not complete at once with the block");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_ReadFileAtOnce_layer)->UseManualTime();

void BM_ReadFileAtOnce_floor(benchmark::State& state) {
  Pty pty;
  const int slave = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  std::vector<char> out(kBlock, 'x');
  std::vector<char> in(kBlock);
  for (auto _ : state) {
    write_block(pty.master, out.data());
    int waiting = 0;
    do {
      ::ioctl(slave, FIONREAD, &waiting);
    } while (waiting < static_cast<int>(kBlock));
    const auto start = Clock::now();
    const ssize_t n = ::read(slave, in.data(), kBlock);
    const auto end = Clock::now();
    if (n != static_cast<ssize_t>(kBlock)) {
      state.SkipWithError("read did not return the block");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  ::close(slave);
}
BENCHMARK(BM_ReadFileAtOnce_floor)->UseManualTime();

void BM_GetOverlappedResult_layer(benchmark::State& state) {
  Port port(kReturnAtOnce);
  std::vector<char> in(kBlock);
  OVERLAPPED o{};
  o.hEvent = port.event;
  DWORD n = 0;
  // Nothing waiting and no time-out: the read completes at once with 0 bytes.
  if (!ReadFile(port.handle, in.data(), kBlock, &n, &o)) {
    state.SkipWithError("ReadFile did not complete");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(GetOverlappedResult(port.handle, &o, &n, FALSE));
}
BENCHMARK(BM_GetOverlappedResult_layer);

void BM_GetOverlappedResult_floor(benchmark::State& state) {
  std::mutex port_lock;
  OVERLAPPED o{};
  for (auto _ : state) {
    std::lock_guard guard(port_lock);
    benchmark::DoNotOptimize(o.Internal);
  }
}
BENCHMARK(BM_GetOverlappedResult_floor);

// Each pending read is purged again outside the timed part.
void BM_ReadFilePending_layer(benchmark::State& state) {
  Port port(kWaitForever);
  std::vector<char> in(kBlock);
  for (auto _ : state) {
    OVERLAPPED o{};
    o.hEvent = port.event;
    DWORD n = 0;
    const auto start = Clock::now();
    const BOOL done = ReadFile(port.handle, in.data(), kBlock, &n, &o);
    const auto end = Clock::now();
    if (done || GetLastError() != ERROR_IO_PENDING) {
      state.SkipWithError("ReadFile did not go pending");
      return;
    }
    PurgeComm(port.handle, PURGE_RXABORT);
    GetOverlappedResult(port.handle, &o, &n, TRUE);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_ReadFilePending_layer)->UseManualTime();

void BM_ReadFilePending_floor(benchmark::State& state) {
  Pty pty;
  const int slave = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  std::vector<char> in(kBlock);
  for (auto _ : state) {
    const auto start = Clock::now();
    const ssize_t n = ::read(slave, in.data(), kBlock);
    const auto end = Clock::now();
    if (n >= 0 || errno != EAGAIN) {
      state.SkipWithError("read did not fail with EAGAIN");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  ::close(slave);
}
BENCHMARK(BM_ReadFilePending_floor)->UseManualTime();

// ---- The table ---------------------------------------------------------------------------------

struct Row {
  const char* call;
  const char* name;  // the benchmark's name without _layer / _floor
  double divide;     // operations per iteration
};

constexpr Row kRows[] = {
    {"WaitForSingleObject(event, 0)", "BM_WaitForSingleObject", 1},
    {"GetOverlappedResult(..., FALSE), done", "BM_GetOverlappedResult", 1},
    {"WaitForMultipleObjects, 3, one set", "BM_WaitForMultipleObjects", 1},
    {"SetEvent / ResetEvent, nobody waiting", "BM_SetResetEvent", 2},
    {"PostMessageA to an awake thread", "BM_PostMessageA", 1},
    {"LocalAlloc+copy / LocalFree elsewhere", "BM_LocalAllocFree", 1},
    {"ReadFile at once (2048 waiting)", "BM_ReadFileAtOnce", 1},
    {"ReadFile going pending", "BM_ReadFilePending", 1},
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Keeps the console output and notes each benchmark's median time per iteration; for the
// alternating rows, the median of the rounds and of the rounds' ratios.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (const auto round = name.find("/round:"); round != std::string::npos) {
        rounds_[name.substr(0, round)].push_back(run.GetAdjustedRealTime());
      } else if (run.aggregate_name == "median") {
        medians_[name] = run.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Rounds run in order, so the k-th layer run and the k-th floor run were neighbours.
    for (const Alternating& pair : kAlternating) {
      const auto& layer = rounds_[std::string(pair.name) + "_layer"];
      const auto& floor = rounds_[std::string(pair.name) + "_floor"];
      if (layer.empty() || layer.size() != floor.size())
        continue;
      std::vector<double> ratios;
      for (std::size_t i = 0; i < layer.size(); ++i)
        ratios.push_back(floor[i] > 0 ? layer[i] / floor[i] : 0);
      medians_[std::string(pair.name) + "_layer"] = median(layer);
      medians_[std::string(pair.name) + "_floor"] = median(floor);
      ratios_[pair.name] = median(ratios);
    }
    std::printf("\n%-40s %12s %12s %8s\n", "call", "layer ns", "floor ns", "ratio");
    for (const Row& row : kRows) {
      const auto layer = medians_.find(std::string(row.name) + "_layer");
      const auto floor = medians_.find(std::string(row.name) + "_floor");
      if (layer == medians_.end() || floor == medians_.end())
        continue;
      const double l = layer->second / row.divide;
      const double f = floor->second / row.divide;
      const auto alternated = ratios_.find(row.name);
      const double ratio = alternated != ratios_.end() ? alternated->second : f > 0 ? l / f : 0;
      std::printf("%-40s %12.1f %12.1f %8.2f\n", row.call, l, f, ratio);
    }
    std::printf(
        "(medians of 5 runs; PostMessageA and LocalAlloc rows: medians of %d alternating "
        "rounds, ratio the median of the rounds' ratios; %u cores)\n",
        kRounds, std::thread::hardware_concurrency());
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> rounds_;
  std::map<std::string, double> ratios_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, repetitions.data());
  args.insert(args.begin() + 2, aggregates.data());
  int count = static_cast<int>(args.size());
  register_alternating();
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data()))
    return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
