// What one resolution of a COM name costs: the call CreateFileA makes before it opens anything.
// A name with a link set by hand reads one link; a name without one enumerates the machine's tty
// devices through libudev and reads the map's assigned numbers, every time, so that a device
// plugged while the program runs is found at the next scan.
//
//   ResolveLinked        a hand-set link (no enumeration)
//   ResolveThisMachine   a name without a link, on this machine's own device tree (read only;
//                        no device is opened, numbers go to a private map)
//   ResolveFakedPc/...   on a faked tree (umockdev) shaped like a desktop PC: 64 virtual
//                        consoles, 32 legacy ports of which one has a UART, the USB devices of
//                        the argument (one tty each); needs tests/umockdev/run around the program
//
// Prints its figures; not a test.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <win32ext/port_map.h>

#include <filesystem>
#include <memory>
#include <string>

#include "umockdev/fake_devices.h"

namespace {

namespace fs = std::filesystem;

// A private, empty map folder named by QUORVANT_PORTS while it lives.
class PrivateMap {
 public:
  PrivateMap() {
    char pattern[] = "/tmp/quorvant-resolution-bench-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    ::setenv("QUORVANT_PORTS", folder_.c_str(), 1);
  }
  ~PrivateMap() {
    std::error_code error;
    fs::remove_all(folder_, error);
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

void resolve_all(benchmark::State& state, const char* name) {
  for (auto _ : state) {
    auto target = win32ext::resolve_com_name(name);
    benchmark::DoNotOptimize(target);
  }
  state.counters["ports"] = static_cast<double>(win32ext::serial_ports().size());
}

void ResolveLinked(benchmark::State& state) {
  PrivateMap map;
  fs::create_symlink("/nonexistent/quorvant-port", fs::path(map.folder()) / "COM1");
  resolve_all(state, "COM1");
}

void ResolveThisMachine(benchmark::State& state) {
  if (std::getenv("UMOCKDEV_DIR") != nullptr) {
    state.SkipWithError("a faked tree is active");
    return;
  }
  PrivateMap map;
  resolve_all(state, "COM8");
}

void ResolveFakedPc(benchmark::State& state) {
  if (!quorvant::test::FakeDevices::available()) {
    state.SkipWithError("run under tests/umockdev/run for the faked tree");
    return;
  }
  quorvant::test::FakeDevices devices;
  for (int i = 0; i < 64; ++i)
    devices.add_virtual("tty" + std::to_string(i), i);
  for (int i = 0; i < 32; ++i)
    devices.add_uart(i, i == 0 ? 4 : 0);
  devices.set_console("tty0");
  for (int i = 0; i < state.range(0); ++i) {
    const std::string n = std::to_string(i);
    devices.plug({"ttyUSB" + n, "1-" + std::to_string(i + 1), "S" + n, "Vendor", "Adapter"});
  }
  PrivateMap map;
  resolve_all(state, "COM8");
}

}  // namespace

BENCHMARK(ResolveLinked)->Unit(benchmark::kMicrosecond);
BENCHMARK(ResolveThisMachine)->Unit(benchmark::kMicrosecond);
BENCHMARK(ResolveFakedPc)->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
