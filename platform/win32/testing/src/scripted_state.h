// The shared state of a scriptable test device: written by the test through
// win32ext::ScriptedDevice, read by the open handle through ScriptedPort. Guarded by its own
// mutex; the engine's lock, when held, is always taken first.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scripted_device.h"
#include "serial/device.h"

class win32ext::ScriptedDevice::State {
 public:
  struct Arrival {
    win32::serial::Clock::time_point due;
    std::uint64_t order = 0;
    std::string bytes;
    DWORD errors = 0;
  };

  std::string path;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;

  std::vector<Arrival> arrivals;  // sorted by (due, order)
  std::uint64_t next_order = 0;
  DWORD raised_events = 0;
  bool empty_read = false;
  std::optional<DWORD> partial_write;
  bool hold_writes = false;
  bool stall_writes = false;
  bool stall_reads = false;
  std::optional<DWORD> forced_event;
  DWORD vanished = 0;
  std::size_t output_held = 0;

  std::vector<ScriptedRecord> calls;
  std::vector<DCB> states;
  std::vector<DWORD> masks;
  std::vector<COMMTIMEOUTS> timeouts;
  std::vector<DWORD> purges;
  std::vector<ScriptedQueueSizes> queue_sizes;
  std::string written;
  int opens = 0;
  bool open = false;
  bool read_pending = false;
  bool write_pending = false;
  bool event_pending = false;
  // What the open handle's engine was last told of the stalls (by receive() and send()): a
  // stall changed while requests are pending takes effect once the engine has been told.
  bool reads_stall_told = false;
  bool writes_stall_told = false;

  // The open handle's waker; empty while closed. Called with `mutex` held, so the handle cannot
  // be torn down in between (its close() clears this under the same mutex).
  std::function<void()> wake;
  void wake_locked() {
    if (wake)
      wake();
  }
};

namespace win32::serial {

// The Device the open handle works through.
std::unique_ptr<Device> make_scripted_port(std::shared_ptr<win32ext::ScriptedDevice::State> state);

}  // namespace win32::serial
