// What a thread blocked in a wait of the Win32 layer costs while nothing happens: the CPU time
// the thread itself uses (CLOCK_THREAD_CPUTIME_ID, read by the thread just before it starts
// waiting and just after it wakes) and how often it went to sleep (voluntary context switches
// of the thread, getrusage RUSAGE_THREAD). A wait that polls shows as CPU time and as many
// switches; a wait that truly sleeps shows microseconds and one or two switches per block.
//
// Each case blocks for kIdle and is then woken by another thread, so the figures include one
// wake-up. Linux specifics are fine here: benchmarks are no part of the layer.
#include <windows.h>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <ctime>
#include <thread>

namespace {

constexpr DWORD kIdleMs = 2000;

struct ThreadCost {
  double cpu_us = 0;
  long switches = 0;
};

double thread_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

long voluntary_switches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// Runs `block` on a fresh thread (after `prepare`, on that thread) and measures the block.
template <class Prepare, class Block>
ThreadCost measure(Prepare prepare, Block block) {
  ThreadCost cost;
  std::thread waiter([&] {
    prepare();
    const double cpu = thread_cpu_us();
    const long switches = voluntary_switches();
    block();
    cost.cpu_us = thread_cpu_us() - cpu;
    cost.switches = voluntary_switches() - switches;
  });
  waiter.join();
  return cost;
}

void report(benchmark::State& state, const ThreadCost& cost) {
  state.counters["blocked_ms"] = kIdleMs;
  state.counters["thread_cpu_us"] = cost.cpu_us;
  state.counters["sleeps"] = static_cast<double>(cost.switches);
}

void BM_IdleWaitForSingleObject(benchmark::State& state) {
  for (auto _ : state) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::thread waker([&] {
      Sleep(kIdleMs);
      SetEvent(event);
    });
    const auto cost = measure([] {}, [&] { WaitForSingleObject(event, INFINITE); });
    waker.join();
    CloseHandle(event);
    report(state, cost);
  }
}
BENCHMARK(BM_IdleWaitForSingleObject)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The write worker's idle state: an empty queue, a stop event, and QS_ALLINPUT as 0xFF.
void BM_IdleMsgWaitForMultipleObjects(benchmark::State& state) {
  for (auto _ : state) {
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread waker([&] {
      Sleep(kIdleMs);
      SetEvent(stop);
    });
    const auto cost = measure(
        [] {
          MSG msg;
          PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        },
        [&] { MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, 0xFF); });
    waker.join();
    CloseHandle(stop);
    report(state, cost);
  }
}
BENCHMARK(BM_IdleMsgWaitForMultipleObjects)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A thread with a timer due far in the future sleeps until the post, not until each check.
void BM_IdleGetMessageWithAFarTimer(benchmark::State& state) {
  for (auto _ : state) {
    DWORD id = 0;
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread waker([&] {
      WaitForSingleObject(ready, INFINITE);
      Sleep(kIdleMs);
      PostThreadMessageA(id, WM_USER, 0, 0);
    });
    const auto cost = measure(
        [&] {
          SetTimer(nullptr, 0, 60000, nullptr);
          MSG msg;
          PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
          id = GetCurrentThreadId();
          SetEvent(ready);
        },
        [] {
          MSG msg;
          GetMessageA(&msg, nullptr, 0, 0);
        });
    waker.join();
    CloseHandle(ready);
    report(state, cost);
  }
}
BENCHMARK(BM_IdleGetMessageWithAFarTimer)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// For scale: the cost of one hand-over through two auto-reset events (wake-up latency).
void BM_EventPingPong(benchmark::State& state) {
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> done{false};
  std::thread partner([&] {
    for (;;) {
      WaitForSingleObject(ping, INFINITE);
      if (done)
        return;
      SetEvent(pong);
    }
  });
  for (auto _ : state) {
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
  }
  done = true;
  SetEvent(ping);
  partner.join();
  CloseHandle(ping);
  CloseHandle(pong);
}
BENCHMARK(BM_EventPingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
